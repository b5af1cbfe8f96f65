/*
 * Sets up the registry slot connecting recharge-slip callers to their implementation.
 */
#include "app/service/mall/recharge.h"

#include "app/service/registry.h"

namespace service::mall {
TARVO_SERVICE_SLOT(IRecharge, Recharge)
}  // namespace service::mall
