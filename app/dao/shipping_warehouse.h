// The warehouse an order ships from: the one named by the order's first stock-change row (the
// rows are written when the order takes its stock). Read by the courier and parcel clients.
#pragma once

#include <string>

#include "app/model/context.h"
#include "app/model/entity/mall_warehouse.h"

namespace dao {

// The order's shipping warehouse. No stock-change row, or no warehouse of that id: the plain
// error "仓库信息不存在" (std::runtime_error); a failed read passes unchanged.
entity::MallWarehouse ShippingWarehouse(model::Context& ctx, const std::string& orderId);

}  // namespace dao
