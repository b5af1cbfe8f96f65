/*
 * Connects Cart() callers to the registered ICart; cart rules live there.
 */
#include "app/service/mall/cart.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(ICart, Cart)
}  // namespace service::mall
