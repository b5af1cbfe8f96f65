// Reads of shop rows that the storefront makes on nearly every request, through the settings
// cache (app/com/ctxcache): the copies of every process are dropped when one of the rows is
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"
#include "app/model/entity/mall_warehouse.h"

namespace dao {

// The shop's row; none for an unknown shop. The database failure passes unchanged.
std::optional<entity::MallShops> ShopById(model::Context& ctx, int64_t shopId);
// Every warehouse of the shop (none: an empty list). The database failure passes unchanged.
std::vector<entity::MallWarehouse> ShopWarehouses(model::Context& ctx, int64_t shopId);

}  // namespace dao
