/*
 * Sets up two independent slots, so groups and memberships register their implementations
 * separately.
 */
#include "app/service/admin/member_group.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMemberGroup, MemberGroup)
TARVO_SERVICE_SLOT(IMemberGroupRelation, MemberGroupRelation)
}  // namespace service::admin
