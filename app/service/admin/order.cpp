/*
 * Expands the shared slot macro for IOrder, which backs Order() and RegisterOrder().
 */
#include "app/service/admin/order.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IOrder, Order)
}  // namespace service::admin
