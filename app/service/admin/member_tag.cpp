/*
 * Provides the tag service's slot; its checks belong to the registered IMemberTag implementation.
 */
#include "app/service/admin/member_tag.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMemberTag, MemberTag)
}  // namespace service::admin
