// The accessor of `admin_role_menu` (which menus a role grants) and its one instance. The generated part is
// app/dao/internal/admin_role_menu.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_role_menu.h"

namespace dao {

class AdminRoleMenuDao : public internal::AdminRoleMenuDao {};

extern AdminRoleMenuDao AdminRoleMenu;

}  // namespace dao
