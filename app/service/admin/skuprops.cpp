/*
 * Instantiates one service slot per SKU property and value interface, pairing each with its
 * accessor name.
 */
#include "app/service/admin/skuprops.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ISkuProps, SkuProps)
TARVO_SERVICE_SLOT(ISkuPropsSub, SkuPropsSub)
TARVO_SERVICE_SLOT(ISkuValues, SkuValues)
TARVO_SERVICE_SLOT(ISkuValuesSub, SkuValuesSub)
}  // namespace service::admin
