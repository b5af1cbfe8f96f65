/*
 * Instantiates separate slots for the base SKU service and its per-view counterpart.
 */
#include "app/service/admin/skus.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ISkus, Skus)
TARVO_SERVICE_SLOT(ISkusSub, SkusSub)
}  // namespace service::admin
