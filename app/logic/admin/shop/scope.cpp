/*
 * Decides whether the caller in the context may work with a shop, and looks up warehouses and SKUs
 * with the shop they belong to checked. CallerMayUse holds the rule, and RequireCallerShop and
 * CallerWarehouse build on it. The two look-ups share FoundOrNone, which keeps "no such row" apart
 * from "not yours".
 */
#include "app/logic/admin/shop/scope.h"

#include <algorithm>
#include <vector>

#include "app/com/comcontext.h"
#include "app/dao/mall_shops.h"
#include "app/service/admin/skus.h"
#include "app/service/admin/submember.h"
#include "app/service/admin/warehouse.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The row a lookup answers; none for NO_DATA, other failures as they come.
template <class F>
auto FoundOrNone(F&& lookup) -> std::optional<decltype(lookup())> {
    try {
        return lookup();
    } catch (const xerror::Error& e) {
        // Only the code is compared, so a NO_DATA error with another message still counts as none.
        if (e.Code() != xerror::NO_DATA.Code()) throw;
        return std::nullopt;
    }
}

}  // namespace

bool CallerMayUse(model::Context& ctx, int64_t shopId) {
    const int64_t account = comContext::GetUserId(ctx);
    if (shopId <= 0 || account <= 0) return false;
    const auto& cols = dao::MallShops.Columns();
    int64_t own = db::Mapped([&] {
        return dao::MallShops.Ctx(ctx).Where(cols.ShopId, shopId).Where(cols.UserId, account).Count();
    });
    // Ownership by the merchant account comes first, so a binding alone never opens a shop of
    // another account.
    if (own == 0) return false;
    int64_t subId = comContext::GetSubMemberId(ctx);
    if (subId <= 0) return true;
    std::vector<entity::AdminSubmemberShop> bound;
    try {
        bound = service::admin::Submembershop().GetAllBindShop(ctx, subId);
    } catch (const db::DbError&) {
        bound.clear();  // an unreadable binding list counts as none, as the shop list reads it
    }
    return bound.empty() ||
           std::any_of(bound.begin(), bound.end(), [&](const auto& b) { return b.ShopId == shopId; });
}

void RequireCallerShop(model::Context& ctx, int64_t shopId) {
    if (!CallerMayUse(ctx, shopId)) throw xerror::NO_PERMISSION_SHOP;
}

std::optional<entity::MallWarehouse> CallerWarehouse(model::Context& ctx, uint64_t warehouseId,
                                                     int64_t shopId) {
    auto w = FoundOrNone([&] { return service::admin::WareHouse().GetById(ctx, warehouseId); });
    if (!w) return w;
    // With a shopId above 0 only the match is tested, and CallerMayUse is not asked. A warehouse
    // of shop 7 is refused for shopId 9; for shopId 0 the question becomes whether the caller may
    // use shop 7.
    if (shopId > 0 ? w->ShopId != shopId : !CallerMayUse(ctx, w->ShopId)) throw xerror::NO_PERMISSION_SHOP;
    return w;
}

std::optional<entity::MallSkus> CallerSku(model::Context& ctx, int64_t skuId, int64_t shopId) {
    auto sku = FoundOrNone([&] { return service::admin::Skus().GetBySkuId(ctx, skuId); });
    // Unlike CallerWarehouse, a shopId of 0 has no special meaning: a SKU of shop 7 is refused for
    // it.
    if (sku && sku->ShopId != shopId) throw xerror::NO_PERMISSION_SHOP;
    return sku;
}

}  // namespace logic::admin
