/*
 * Fills the registry slot that WayBillExp() and RegisterWayBillExp() share.
 */
#include "app/service/admin/waybillexp.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IWayBillExp, WayBillExp)
}  // namespace service::admin
