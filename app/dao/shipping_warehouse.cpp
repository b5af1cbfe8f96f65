/*
 * Finds an order's warehouse in two reads: the stock-change row with the lowest Id gives the
 * warehouse id, and that id gives the row returned.
 */
#include "app/dao/shipping_warehouse.h"

#include <stdexcept>

#include "app/dao/mall_stockchange_log.h"
#include "app/dao/mall_warehouse.h"
#include "app/model/entity/mall_stockchange_log.h"

namespace dao {

entity::MallWarehouse ShippingWarehouse(model::Context& ctx, const std::string& orderId) {
    const auto& s = MallStockchangeLog.Columns();
    auto change = MallStockchangeLog.Ctx(ctx)
                      .Where(s.OrderId, orderId)
                      .OrderAsc(s.Id)
                      .First<entity::MallStockchangeLog>();
    // Must come before the second read, which dereferences `change`. Both misses throw the same
    // text, so a caller cannot tell them apart.
    if (!change) throw std::runtime_error("仓库信息不存在");
    auto warehouse = MallWarehouse.Ctx(ctx)
                         .Where(MallWarehouse.Columns().WarehouseId, change->WarehouseId)
                         .First<entity::MallWarehouse>();
    if (!warehouse) throw std::runtime_error("仓库信息不存在");
    return *warehouse;
}

}  // namespace dao
