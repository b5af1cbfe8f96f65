/*
 * Connects callers of MemberRemark() to the implementation handed to RegisterMemberRemark().
 */
#include "app/service/admin/member_remark.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMemberRemark, MemberRemark)
}  // namespace service::admin
