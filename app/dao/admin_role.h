// The accessor of `admin_role` (console roles) and its one instance. The generated part is
// app/dao/internal/admin_role.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_role.h"

namespace dao {

class AdminRoleDao : public internal::AdminRoleDao {};

extern AdminRoleDao AdminRole;

}  // namespace dao
