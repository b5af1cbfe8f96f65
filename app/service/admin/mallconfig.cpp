/*
 * Holds separate slots for per-language records and plain shop settings.
 */
#include "app/service/admin/mallconfig.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMallConfig, MallConfig)
TARVO_SERVICE_SLOT(IShopConfigs, ShopConfigs)
}  // namespace service::admin
