/*
 * Gives IShop its slot, keeping callers independent of the implementing class.
 */
#include "app/service/admin/shop.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IShop, Shop)
}  // namespace service::admin
