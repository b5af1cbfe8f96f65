// The accessor of `admin_member_role` (account-to-role links (unused)) and its one instance. The generated part is
// app/dao/internal/admin_member_role.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_member_role.h"

namespace dao {

class AdminMemberRoleDao : public internal::AdminMemberRoleDao {};

extern AdminMemberRoleDao AdminMemberRole;

}  // namespace dao
