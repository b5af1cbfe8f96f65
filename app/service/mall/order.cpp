/*
 * Sets up the registry slot through which callers reach order handling.
 */
#include "app/service/mall/order.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IOrder, Order)
}  // namespace service::mall
