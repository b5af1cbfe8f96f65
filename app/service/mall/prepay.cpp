/*
 * Sets up the prepay slot, keeping callers dependent on the interface alone.
 */
#include "app/service/mall/prepay.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IPrepay, Prepay)
}  // namespace service::mall
