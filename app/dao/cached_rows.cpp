/*
 * Reads a shop and its warehouses through the context cache. Each function builds a key from a
 * prefix and the shop id and hands over its database query as a callback.
 */
#include "app/dao/cached_rows.h"

#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_shops.h"
#include "app/dao/mall_warehouse.h"

namespace dao {

std::optional<entity::MallShops> ShopById(model::Context& ctx, int64_t shopId) {
    return ctxcache::Through<std::optional<entity::MallShops>>(
        ctx, ctxcache::Key("shop", {std::to_string(shopId)}), [&] {
            return MallShops.Ctx(ctx).Where(MallShops.Columns().ShopId, shopId).First<entity::MallShops>();
        });
}

std::vector<entity::MallWarehouse> ShopWarehouses(model::Context& ctx, int64_t shopId) {
    // The prefix keeps the two kinds of entry apart: for shop 7 both keys are built from "7", yet
    // one holds an optional row and the other a list.
    return ctxcache::Through<std::vector<entity::MallWarehouse>>(
        ctx, ctxcache::Key("warehouses", {std::to_string(shopId)}), [&] {
            return MallWarehouse.Ctx(ctx).Where(MallWarehouse.Columns().ShopId, shopId).All<entity::MallWarehouse>();
        });
}

}  // namespace dao
