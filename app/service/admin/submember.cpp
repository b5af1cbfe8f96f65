/*
 * Holds the slots for sub-accounts and their shop bindings, registered separately.
 */
#include "app/service/admin/submember.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(ISubmember, Submember)
TARVO_SERVICE_SLOT(ISubmembershop, Submembershop)
}  // namespace service::admin
