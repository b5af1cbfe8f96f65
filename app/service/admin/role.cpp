/*
 * Connects the IRole interface to Role() and RegisterRole() through the slot macro.
 */
#include "app/service/admin/role.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IRole, Role)
}  // namespace service::admin
