// The accessor of `admin_role_menu` (which menus a role grants) and its one instance. The generated part is
// app/dao/internal/admin_role_menu.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/admin_menu_perms.h"
#include "app/dao/internal/admin_role_menu.h"
#include "app/model/context.h"

namespace dao {

class AdminRoleMenuDao : public internal::AdminRoleMenuDao {
public:
    // The menus of the role and the paths they reach, in one joined statement.
    MenuReach ReachOfRole(model::Context& ctx, int64_t roleId) const;
};

extern AdminRoleMenuDao AdminRoleMenu;

}  // namespace dao
