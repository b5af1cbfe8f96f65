/*
 * Sets up the registry slot for the shop view service.
 */
#include "app/service/mall/shopview.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IShopView, ShopView)
}  // namespace service::mall
