// The accessor of `admin_dept` (departments of the console, a tree) and its one instance. The generated part is
// app/dao/internal/admin_dept.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_dept.h"

namespace dao {

class AdminDeptDao : public internal::AdminDeptDao {};

extern AdminDeptDao AdminDept;

}  // namespace dao
