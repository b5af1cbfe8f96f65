/*
 * Sets up the slot that pairs MemberPost() with RegisterMemberPost(); no link logic lives here.
 */
#include "app/service/admin/member_post.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IMemberPost, MemberPost)
}  // namespace service::admin
