// The accessor of `admin_role_dept` (role-to-department links) and its one instance. The generated part is
// app/dao/internal/admin_role_dept.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_role_dept.h"

namespace dao {

class AdminRoleDeptDao : public internal::AdminRoleDeptDao {};

extern AdminRoleDeptDao AdminRoleDept;

}  // namespace dao
