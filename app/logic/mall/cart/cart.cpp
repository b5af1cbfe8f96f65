#include "app/logic/mall/cart/cart.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/com/ctxcache/ctxcache.h"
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

// A SKU as a storefront add reads it: the SKU with its goods as a JSON object (sku; none
// without the SKU: goods_id none without the goods, view_title none without the goods' row in
// the view) and the texts of the SKU's pairs in the view as a JSON array in props_ids order
// (texts): per pair the value's text and its text in the view, the property's name and its name
// in the view, each null without its row. The pairs are cut out of props_ids as its text splits
// at ";" and ":"; the caller checks the text (ParsePropsIds) before it uses them. The texts stay
// far below the aggregate's limit: at most 64 pairs in 255 characters, four texts of at most 255
// characters each. An add reads it once it holds the member's lock (kLockMember), whose plain
// reads fix the transaction's snapshot.
// Bound: view, SKU, view, view, SKU.
constexpr db::Sql kSkuForAdd =
    "SET STATEMENT group_concat_max_len = 1048576 FOR SELECT "
    "(SELECT JSON_OBJECT('shop_id', s.shop_id, 'good_id', s.good_id, 'props_ids', s.props_ids, "
    "'stock_num', s.stock_num, 'goods_id', g.good_id, 'goods_isgift', g.isgift, "
    "'goods_title', g.title, 'view_title', gs.title) "
    "FROM mall_skus AS s "
    "LEFT JOIN mall_goods AS g ON g.good_id = s.good_id "
    "LEFT JOIN mall_goods_sub AS gs ON gs.good_id = s.good_id AND gs.view_id = ? "
    "WHERE s.sku_id = ?) AS sku, "
    "(SELECT JSON_ARRAYAGG(JSON_ARRAY(v.prop_value, vs.prop_value, p.prop_name, ps.prop_name) "
    "ORDER BY j.ord) "
    "FROM mall_skus AS s "
    "JOIN JSON_TABLE(CONCAT('[', REPLACE(JSON_QUOTE(s.props_ids), ';', '\",\"'), ']'), '$[*]' "
    "COLUMNS (ord FOR ORDINALITY, pair VARCHAR(255) PATH '$')) AS j "
    "LEFT JOIN mall_sku_values AS v ON v.value_id = CAST(SUBSTRING_INDEX(j.pair, ':', -1) AS SIGNED) "
    "LEFT JOIN mall_sku_values_sub AS vs ON vs.value_id = v.value_id AND vs.view_id = ? "
    "LEFT JOIN mall_sku_props AS p ON p.prop_id = CAST(SUBSTRING_INDEX(j.pair, ':', 1) AS SIGNED) "
    "LEFT JOIN mall_sku_props_sub AS ps ON ps.prop_id = p.prop_id AND ps.view_id = ? "
    "WHERE s.sku_id = ?) AS texts";

struct AddRow {
    std::optional<std::string> Sku;
    std::optional<std::string> Texts;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku", &AddRow::Sku},
        rec::Field{"texts", &AddRow::Texts},
    };
};

// What a storefront add reads of the SKU before it decides.
struct AddRead {
    bool SkuFound = false;
    int64_t ShopId = 0;
    int64_t GoodId = 0;
    std::string PropsIds;
    int64_t StockNum = 0;
    bool GoodsFound = false;
    int64_t GoodsIsGift = 0;
    std::string GoodsTitle;
    std::string ViewTitle;  // empty without the goods' row in the view
    nlohmann::json Texts;   // the pairs' texts; null when there are none
};

AddRead ReadSku(model::Context& ctx, int64_t skuId, int64_t viewId) {
    db::Result r = db::DB().Query(kSkuForAdd, {viewId, skuId, viewId, viewId, skuId}, &ctx);
    AddRow row;
    db::ScanOne(r, 0, row);
    AddRead out;
    if (!row.Sku) return out;
    auto sku = nlohmann::json::parse(*row.Sku);
    out.SkuFound = true;
    out.ShopId = sku.at("shop_id").get<int64_t>();
    out.GoodId = sku.at("good_id").get<int64_t>();
    out.PropsIds = sku.at("props_ids").get<std::string>();
    out.StockNum = sku.at("stock_num").get<int64_t>();
    out.GoodsFound = !sku.at("goods_id").is_null();
    if (out.GoodsFound) {
        out.GoodsIsGift = sku.at("goods_isgift").get<int64_t>();
        out.GoodsTitle = sku.at("goods_title").get<std::string>();
    }
    if (const auto& t = sku.at("view_title"); t.is_string()) out.ViewTitle = t.get<std::string>();
    if (row.Texts) out.Texts = nlohmann::json::parse(*row.Texts);
    return out;
}

// The add's read of the SKU in the view (kSkuForAdd), kept with the catalogue's copies (a
// change to the SKU, its goods, their texts or a property drops them in every process); a SKU
// not found is not kept.
AddRead ReadForAdd(model::Context& ctx, int64_t skuId, int64_t viewId) {
    return ctxcache::CatalogueThrough<AddRead>(
        ctx, ctxcache::Key("cart-sku", {std::to_string(skuId), std::to_string(viewId)}),
        [&] { return ReadSku(ctx, skuId, viewId); }, [](const AddRead& r) { return r.SkuFound; });
}

// The text at `at` of a pair, the view's (at + 1) when it has a non-empty one; none without
// the base row.
std::optional<std::string> PairText(const nlohmann::json& pair, size_t at) {
    const auto& base = pair.at(at);
    if (!base.is_string()) return std::nullopt;
    const auto& sub = pair.at(at + 1);
    if (sub.is_string() && !sub.get_ref<const std::string&>().empty()) return sub.get<std::string>();
    return base.get<std::string>();
}

// The texts a cart row of the SKU stores: the goods' title in the view, else the goods' own,
// and the property names paired with their value texts.
service::admin::SkuViewDetail TextsOf(const AddRead& read) {
    service::admin::SkuViewDetail out;
    out.title = read.ViewTitle.empty() ? read.GoodsTitle : read.ViewTitle;
    if (read.PropsIds.empty()) return out;  // a SKU of goods without properties has none to name
    service::admin::ParsePropsIds(read.PropsIds);  // a malformed text is refused as it is
    std::vector<std::string> values, names;
    if (read.Texts.is_array())
        for (const auto& pair : read.Texts) {
            if (auto value = PairText(pair, 0)) values.push_back(std::move(*value));
            if (auto name = PairText(pair, 2)) names.push_back(std::move(*name));
        }
    if (values.empty()) throw xerror::NO_DATA;
    out.prop_value = service::admin::SkuValues().BuildProperties(names, values);
    return out;
}

// Locks the member's row; with it the number of the member's cart rows and the id of the
// member's row of the SKU (bound: SKU, member). Each subquery names m. One naming only bound
// values would be run while the statement is planned, before m's row is read and locked; its
// plain read would then fix the transaction's snapshot before the lock, and the count and the row
// id would miss what an add holding the lock meanwhile committed.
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

std::vector<db::Value> LockArgs(int64_t skuId, int64_t memberId) { return {skuId, memberId}; }

// The member's cart as kLockMember read it; none without a member row.
std::optional<MemberCart> ScanLocked(const db::Result& r) {
    if (r.Rows() == 0) return std::nullopt;
    MemberCart out;
    db::ScanOne(r, 0, out);
    return out;
}

// Adds `amount` to the quantity of the member's row `id`; false when the member has no such row.
// As the `last` write of an add's transaction it commits that transaction when it raised a row.
bool RaiseById(model::Context& ctx, int64_t memberId, uint64_t id, int32_t amount, bool last = false) {
    auto cart = dao::MallCart.Ctx(ctx);
    return (last ? cart.Committing() : cart)
               .Where(kCart.Id, id)
               .Where(kCart.MemberId, memberId)
               .Update(db::Data().Set(kCart.Num, db::Expr{"`num` + ?", {amount}})) > 0;
}

// The end of an add, in its transaction once the member's cart was read behind the member's
// lock: the member's row of the SKU gains the units, else the cart is full or the row goes in.
// The write that changes the cart commits the transaction with it (one round trip less).
void Put(model::Context& ctx, const entity::MallCart& row, MemberCart cart) {
    if (cart.RowId) {
        if (RaiseById(ctx, row.MemberId, *cart.RowId, row.Num, true)) return;
        cart.Held = RowsOf(ctx, row.MemberId).Count();  // the row went meanwhile
    }
    if (cart.Held >= service::mall::kCartRowsMax) throw std::runtime_error("SHOPPING_CART_IS_FULL");
    entity::MallCart fresh = row;
    fresh.CreateTime = utility::DateTime::Now();
    for (int draw = 1;; ++draw) {
        fresh.Id = utility::NewUuid32();
        try {
            dao::MallCart.Ctx(ctx).Committing().Insert(fresh);
            return;
        } catch (const db::DbError& e) {
            // Under the member's lock no other row of the SKU can come in: a duplicate is a
            // taken id.
            if (e.Number() != 1062 || draw == kIdDraws) throw;
        }
    }
}

// The member's cart behind the member's lock. Every add of the member queues behind the lock of
// the member's row: an empty cart has no cart row to lock, and gap locks on none would deadlock
// two first adds. The same statement counts the member's rows and finds the member's row of the
// SKU (it may have come in since the caller looked) by plain reads, which lock no cart row and
// run once the lock is held, so they see every add that held it before. It is the transaction's
// first read (its plain reads fix the snapshot). Without a member row to lock, the rows as they
// are.
MemberCart LockedCart(model::Context& ctx, int64_t memberId, int64_t skuId) {
    if (auto locked = ScanLocked(db::DB().Query(kLockMember, LockArgs(skuId, memberId), &ctx))) return *locked;
    MemberCart cart;
    cart.RowId = RowOf(ctx, memberId, skuId).Value<uint64_t>(kCart.Id);
    cart.Held = RowsOf(ctx, memberId).Count();
    return cart;
}

}  // namespace

void sCart::Add(model::Context& ctx, const entity::MallCart& row) {
    db::Mapped([&] {
        dao::MallCart.Transaction(
            ctx, [&](model::Context& ctx, db::Tx&) { Put(ctx, row, LockedCart(ctx, row.MemberId, row.SkuId)); });
    });
}

void sCart::AddSku(model::Context& ctx, int64_t memberId, int64_t skuId, int32_t num, int64_t viewHint,
                   const std::function<int64_t()>& viewId) {
    // A failed read or write is answered as what it is (the database or Redis away: 2600), never
    // as a SKU that does not exist.
    db::Mapped([&] {
        dao::MallCart.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // The member's lock first, then the SKU and its texts (most often from the
            // catalogue's copies).
            MemberCart cart;
            AddRead found;
            try {
                cart = LockedCart(ctx, memberId, skuId);
                found = ReadForAdd(ctx, skuId, viewHint);
            } catch (const std::exception&) {
                xerror::MissingIfNone(xerror::NO_SKU_INFO);
            }
            if (!found.SkuFound) throw xerror::NO_SKU_INFO;
            if (!found.GoodsFound) throw xerror::NO_GOODS_INFO;
            if (found.GoodsIsGift == 1) throw xerror::NOT_FOR_SALE_ITEMS;
            if (found.StockNum < num) throw xerror::GOODS_OUT_OF_STOCK;
            if (int64_t view = viewId(); view != viewHint) found = ReadForAdd(ctx, skuId, view);
            auto texts = TextsOf(found);
            entity::MallCart row;
            row.MemberId = memberId;
            row.SkuId = skuId;
            row.Num = num;
            row.ShopId = found.ShopId;
            row.GoodId = found.GoodId;
            row.Title = std::move(texts.title);
            for (const auto& [name, value] : texts.prop_value) {  // one walk keeps names and values paired
                row.AttrName += name + ";";
                row.AttrValue += value + ";";
            }
            Put(ctx, row, cart);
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
    return id && db::Mapped([&] { return RaiseById(ctx, memberId, *id, amount); });
}

}  // namespace logic::mall
