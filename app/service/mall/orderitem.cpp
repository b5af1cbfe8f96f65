/*
 * Sets up the order-line slot, registered separately from the order service.
 */
#include "app/service/mall/orderitem.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IOrderItem, OrderItem)
}  // namespace service::mall
