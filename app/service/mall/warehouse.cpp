#include "app/service/mall/warehouse.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IWareHouse, WareHouse)
}  // namespace service::mall
