#include "app/logic/mall/cart/cart.h"

#include <map>
#include <stdexcept>

#include "app/dao/mall_cart.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_skus.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/guid.h"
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

}  // namespace

void sCart::Add(model::Context& ctx, const entity::MallCart& row) {
    db::Mapped([&] {
        dao::MallCart.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            // Every add of the member queues behind the lock of the member's row: an empty
            // cart has no cart row to lock, and gap locks on none would deadlock two first adds.
            const auto& m = dao::MallMembers.Columns();
            dao::MallMembers.Ctx(ctx).Where(m.MemberId, row.MemberId).ForUpdate().Value<int64_t>(m.MemberId);
            // The row may have come in since the caller looked (this plain read sees every add
            // that held the lock before).
            if (IncrNumByMemberIdAndSkuId(ctx, row.MemberId, row.SkuId, row.Num)) return;
            if (RowsOf(ctx, row.MemberId).Count() >= service::mall::kCartRowsMax)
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
    return db::Mapped([&] {
        auto id = RowOf(ctx, memberId, skuId).Value<uint64_t>(kCart.Id);
        if (!id) return false;
        return dao::MallCart.Ctx(ctx)
                   .Where(kCart.Id, *id)
                   .Where(kCart.MemberId, memberId)
                   .Update(db::Data().Set(kCart.Num, db::Expr{"`num` + ?", {amount}})) > 0;
    });
}

}  // namespace logic::mall
