// The accessor of `admin_member` (merchant console accounts) and its one instance. The generated part is
// app/dao/internal/admin_member.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_member.h"

namespace dao {

class AdminMemberDao : public internal::AdminMemberDao {};

extern AdminMemberDao AdminMember;

}  // namespace dao
