/*
 * Ties the SKU tax interface to its accessor through one slot.
 */
#include "app/service/admin/skutax.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMallSkuTax, MallSkuTax)
}  // namespace service::admin
