/*
 * Fills the registry slots behind the four warehouse services, pairing each interface with its
 * accessor name.
 */
#include "app/service/admin/warehouse.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IWareHouse, WareHouse)
TARVO_SERVICE_SLOT(IWareHouseStock, WareHouseStock)
TARVO_SERVICE_SLOT(IStockChangeLog, StockChangeLog)
TARVO_SERVICE_SLOT(IWareHousePriorityShipping, WareHousePriorityShipping)
}  // namespace service::admin
