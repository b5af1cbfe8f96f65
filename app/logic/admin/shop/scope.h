// What a console caller may manage: the shops of its merchant account (for a staff sub-account
// with bound shops, only those), and the warehouses and SKUs of such shops.
#pragma once

#include <cstdint>
#include <optional>

#include "app/model/context.h"
#include "app/model/entity/mall_skus.h"
#include "app/model/entity/mall_warehouse.h"

namespace logic::admin {

// Whether the shop is one of the caller's account's and, for a staff sub-account with bound
// shops, one bound to it. False without a caller or for an id below 1.
bool CallerMayUse(model::Context& ctx, int64_t shopId);
// NO_PERMISSION_SHOP unless CallerMayUse.
void RequireCallerShop(model::Context& ctx, int64_t shopId);
// The warehouse of that id: none when no warehouse has it; NO_PERMISSION_SHOP when it belongs
// to a shop other than shopId (shopId 0: to a shop the caller may not use).
std::optional<entity::MallWarehouse> CallerWarehouse(model::Context& ctx, uint64_t warehouseId,
                                                     int64_t shopId);
// The SKU of that id: none when no SKU has it; NO_PERMISSION_SHOP when it is not shopId's.
std::optional<entity::MallSkus> CallerSku(model::Context& ctx, int64_t skuId, int64_t shopId);

}  // namespace logic::admin
