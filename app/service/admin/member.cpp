/*
 * Ties the account and customer interface to one shared accessor.
 */
#include "app/service/admin/member.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMember, Member)
}  // namespace service::admin
