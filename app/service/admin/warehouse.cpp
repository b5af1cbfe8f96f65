#include "app/service/admin/warehouse.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IWareHouse, WareHouse)
}  // namespace service::admin
