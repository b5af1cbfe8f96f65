/*
 * Sets up the slots of the warehouse services and builds the SQL expression that adds a signed
 * delta to stored stock.
 */
#include "app/service/mall/warehouse.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IWareHouse, WareHouse)
TARVO_SERVICE_SLOT(IWareHouseStock, WareHouseStock)
TARVO_SERVICE_SLOT(IStockChangeLog, StockChangeLog)
TARVO_SERVICE_SLOT(IWareHousePriorityShipping, WareHousePriorityShipping)

db::Expr StockQuantityPlus(int64_t delta) { return db::Expr{"`stock_quantity` + ?", {delta}}; }
}  // namespace service::mall
