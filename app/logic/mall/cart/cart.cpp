#include "app/logic/mall/cart/cart.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/mall_cart.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_skus.h"
#include "app/service/admin/skuprops.h"
#include "db/database.h"
#include "db/error.h"
#include "db/result.h"
#include "db/sql.h"
#include "utility/datetime.h"
#include "utility/guid.h"
#include "utility/record/record.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

const auto& kCart = dao::MallCart.Columns();

// How many ids an insert draws before it gives up on a taken one.
constexpr int kIdDraws = 3;

db::Model RowsOf(model::Context& ctx, int64_t memberId) {
    return dao::MallCart.Ctx(ctx).Where(kCart.MemberId, memberId);
}

db::Model RowOf(model::Context& ctx, int64_t memberId, int64_t skuId) {
    return RowsOf(ctx, memberId).Where(kCart.SkuId, skuId);
}

// A SKU with its goods' gift flag and title and the member's row of it (bound: member, SKU).
constexpr db::Sql kSkuForAdd =
    "SELECT s.*, g.good_id AS goods_id, g.isgift AS goods_isgift, g.title AS goods_title, c.id AS cart_id "
    "FROM mall_skus AS s "
    "LEFT JOIN mall_goods AS g ON g.good_id = s.good_id "
    "LEFT JOIN mall_cart AS c ON c.member_id = ? AND c.sku_id = s.sku_id "
    "WHERE s.sku_id = ? LIMIT 1";

struct SkuGoodsAndRow {
    std::optional<int64_t> GoodsId;
    std::optional<int32_t> GoodsIsGift;
    std::optional<std::string> GoodsTitle;
    std::optional<uint64_t> CartId;
    static constexpr auto fields = std::tuple{
        rec::Field{"goods_id", &SkuGoodsAndRow::GoodsId},
        rec::Field{"goods_isgift", &SkuGoodsAndRow::GoodsIsGift},
        rec::Field{"goods_title", &SkuGoodsAndRow::GoodsTitle},
        rec::Field{"cart_id", &SkuGoodsAndRow::CartId},
    };
};

// The texts of a SKU in a view: the value texts of its pairs (part 0) and the property names
// (part 1), each in props_ids order (bound as JSON arrays of ids) with the view's text beside
// the base one, an id without a base row left out; and the goods' title in the view (part 2).
// Bound: value ids, view, property ids, view, goods, view.
constexpr db::Sql kSkuTexts =
    "SELECT 0 AS part, j.ord AS ord, v.prop_value AS base, vs.prop_value AS sub "
    "FROM JSON_TABLE(?, '$[*]' COLUMNS (ord FOR ORDINALITY, id BIGINT PATH '$')) AS j "
    "JOIN mall_sku_values AS v ON v.value_id = j.id "
    "LEFT JOIN mall_sku_values_sub AS vs ON vs.value_id = v.value_id AND vs.view_id = ? "
    "UNION ALL "
    "SELECT 1, j.ord, p.prop_name, ps.prop_name "
    "FROM JSON_TABLE(?, '$[*]' COLUMNS (ord FOR ORDINALITY, id BIGINT PATH '$')) AS j "
    "JOIN mall_sku_props AS p ON p.prop_id = j.id "
    "LEFT JOIN mall_sku_props_sub AS ps ON ps.prop_id = p.prop_id AND ps.view_id = ? "
    "UNION ALL "
    "SELECT 2, 0, gs.title, NULL FROM mall_goods_sub AS gs WHERE gs.good_id = ? AND gs.view_id = ? "
    "ORDER BY part, ord";

struct SkuText {
    int64_t Part = 0;
    int64_t Ord = 0;
    std::string Base;
    std::optional<std::string> Sub;
    static constexpr auto fields = std::tuple{
        rec::Field{"part", &SkuText::Part},
        rec::Field{"ord", &SkuText::Ord},
        rec::Field{"base", &SkuText::Base},
        rec::Field{"sub", &SkuText::Sub},
    };
};

std::string JsonIds(const std::vector<int64_t>& ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(ids[i]);
    }
    out += ']';
    return out;
}

// Locks the member's row; with it the number of the member's cart rows and the id of the
// member's row of the SKU (bound: SKU, member).
constexpr db::Sql kLockMember =
    "SELECT m.member_id, "
    "(SELECT COUNT(1) FROM mall_cart AS c WHERE c.member_id = m.member_id) AS held, "
    "(SELECT c.id FROM mall_cart AS c WHERE c.member_id = m.member_id AND c.sku_id = ? LIMIT 1) AS row_id "
    "FROM mall_members AS m WHERE m.member_id = ? FOR UPDATE";

struct MemberCart {
    int64_t Held = 0;
    std::optional<uint64_t> RowId;
    static constexpr auto fields = std::tuple{
        rec::Field{"held", &MemberCart::Held},
        rec::Field{"row_id", &MemberCart::RowId},
    };
};

// The member's cart as kLockMember read it; none without a member row.
std::optional<MemberCart> ScanLocked(const db::Result& r) {
    if (r.Rows() == 0) return std::nullopt;
    MemberCart out;
    db::ScanOne(r, 0, out);
    return out;
}

}  // namespace

void sCart::Add(model::Context& ctx, const entity::MallCart& row) {
    db::Mapped([&] {
        dao::MallCart.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // Every add of the member queues behind the lock of the member's row: an empty
            // cart has no cart row to lock, and gap locks on none would deadlock two first adds.
            // The same statement counts the member's rows and finds the member's row of the SKU
            // (it may have come in since the caller looked) by plain reads, which lock no cart
            // row and run once the lock is held, so they see every add that held it before.
            auto locked = ScanLocked(db::DB().Query(kLockMember, {row.SkuId, row.MemberId}, &ctx));
            if (!locked) {  // no member row to lock: the rows as they are
                locked.emplace();
                locked->RowId = RowOf(ctx, row.MemberId, row.SkuId).Value<uint64_t>(kCart.Id);
                locked->Held = RowsOf(ctx, row.MemberId).Count();
            }
            if (locked->RowId) {
                if (IncrNumById(ctx, row.MemberId, *locked->RowId, row.Num)) return;
                locked->Held = RowsOf(ctx, row.MemberId).Count();  // the row went meanwhile
            }
            if (locked->Held >= service::mall::kCartRowsMax)
                throw std::runtime_error("SHOPPING_CART_IS_FULL");
            entity::MallCart fresh = row;
            fresh.CreateTime = utility::DateTime::Now();
            for (int draw = 1;; ++draw) {
                fresh.Id = utility::NewUuid32();
                try {
                    dao::MallCart.Ctx(ctx).Insert(fresh);
                    return;
                } catch (const db::DbError& e) {
                    // Under the member's lock no other row of the SKU can come in: a duplicate
                    // is a taken id.
                    if (e.Number() != 1062 || draw == kIdDraws) throw;
                }
            }
        });
    });
}

std::vector<entity::MallCart> sCart::GetByMemberId(model::Context& ctx, int64_t memberId) {
    auto rows = db::Mapped([&] { return RowsOf(ctx, memberId).OrderAsc(kCart.Id).All<entity::MallCart>(); });
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

std::vector<input::Cart> sCart::GetFullInfoByMemberId(model::Context& ctx, int64_t memberId) {
    auto rows = GetByMemberId(ctx, memberId);
    std::vector<int64_t> skuIds, goodIds;
    for (const auto& r : rows) {
        skuIds.push_back(r.SkuId);
        goodIds.push_back(r.GoodId);
    }
    std::map<int64_t, entity::MallSkus> skus;
    std::map<int64_t, entity::MallGoods> goods;
    db::Mapped([&] {
        for (auto& s :
             dao::MallSkus.Ctx(ctx).WhereIn(dao::MallSkus.Columns().SkuId, skuIds).All<entity::MallSkus>())
            skus.emplace(s.SkuId, std::move(s));
        for (auto& g : dao::MallGoods.Ctx(ctx)
                           .WhereIn(dao::MallGoods.Columns().GoodId, goodIds)
                           .All<entity::MallGoods>())
            goods.emplace(g.GoodId, std::move(g));
    });
    std::vector<input::Cart> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        input::Cart c{std::move(r), std::nullopt, std::nullopt};
        if (auto s = skus.find(c.Row.SkuId); s != skus.end()) c.Sku = s->second;
        if (auto g = goods.find(c.Row.GoodId); g != goods.end()) c.Goods = g->second;
        out.push_back(std::move(c));
    }
    return out;
}

void sCart::DeleteByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId) {
    db::Mapped([&] { RowOf(ctx, memberId, skuId).Delete(); });
}

void sCart::DeleteByMemberId(model::Context& ctx, int64_t memberId) {
    db::Mapped([&] { RowsOf(ctx, memberId).Delete(); });
}

int64_t sCart::GetTotalByMemberId(model::Context& ctx, int64_t memberId) {
    return db::Mapped([&] { return RowsOf(ctx, memberId).Count(); });
}

void sCart::UpdateNumByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId, int32_t num) {
    db::Mapped([&] { RowOf(ctx, memberId, skuId).Update(db::Data{{kCart.Num, num}}); });
}

bool sCart::IncrNumByMemberIdAndSkuId(model::Context& ctx, int64_t memberId, int64_t skuId, int32_t amount) {
    // The row is found by a plain read and raised by its key: a locking statement on a key
    // that is not there would hold gaps of the cart's indexes against other members' adds and
    // deadlock with them.
    auto id = db::Mapped([&] { return RowOf(ctx, memberId, skuId).Value<uint64_t>(kCart.Id); });
    return id && IncrNumById(ctx, memberId, *id, amount);
}

bool sCart::IncrNumById(model::Context& ctx, int64_t memberId, uint64_t id, int32_t amount) {
    return db::Mapped([&] {
        return dao::MallCart.Ctx(ctx)
                   .Where(kCart.Id, id)
                   .Where(kCart.MemberId, memberId)
                   .Update(db::Data().Set(kCart.Num, db::Expr{"`num` + ?", {amount}})) > 0;
    });
}

std::optional<input::CartSku> sCart::GetSkuForAdd(model::Context& ctx, int64_t memberId, int64_t skuId) {
    auto r = db::Mapped([&] { return db::DB().Query(kSkuForAdd, {memberId, skuId}, &ctx); });
    if (r.Rows() == 0) return std::nullopt;
    input::CartSku out;
    db::ScanOne(r, 0, out.Sku);
    SkuGoodsAndRow extra;
    db::ScanOne(r, 0, extra);
    out.GoodsFound = extra.GoodsId.has_value();
    out.GoodsIsGift = extra.GoodsIsGift.value_or(0);
    out.GoodsTitle = extra.GoodsTitle.value_or("");
    out.CartId = extra.CartId;
    return out;
}

service::admin::SkuViewDetail sCart::ViewTexts(model::Context& ctx, const entity::MallSkus& sku,
                                               const std::string& goodsTitle, int64_t viewId) {
    std::vector<int64_t> propIds, valueIds;
    if (!sku.PropsIds.empty())  // a SKU of goods without properties has none to name
        std::tie(propIds, valueIds) = service::admin::ParsePropsIds(sku.PropsIds);
    auto rows = db::Mapped([&] {
        return db::ScanAll<SkuText>(db::DB().Query(
            kSkuTexts, {JsonIds(valueIds), viewId, JsonIds(propIds), viewId, sku.GoodId, viewId}, &ctx));
    });
    std::vector<std::string> values, names;
    service::admin::SkuViewDetail out;
    out.title = goodsTitle;
    for (auto& r : rows) {
        std::string text = r.Sub && !r.Sub->empty() ? std::move(*r.Sub) : std::move(r.Base);
        if (r.Part == 0) values.push_back(std::move(text));
        else if (r.Part == 1) names.push_back(std::move(text));
        else if (!text.empty()) out.title = std::move(text);
    }
    if (!sku.PropsIds.empty()) {
        if (values.empty()) throw xerror::NO_DATA;
        out.prop_value = service::admin::SkuValues().BuildProperties(names, values);
    }
    return out;
}

}  // namespace logic::mall
