// The accessor of `admin_menu_perms` (which API resource groups a menu grants) and its one instance. The
// generated part is app/dao/internal/admin_menu_perms.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <vector>

#include "app/dao/internal/admin_menu_perms.h"

namespace dao {

class AdminMenuPermsDao : public internal::AdminMenuPermsDao {};

extern AdminMenuPermsDao AdminMenuPerms;

// What a caller's menus reach down the permission chain (menus → resource groups →
// resources): whether the caller has any menu at all, and the resource paths reached.
struct MenuReach {
    bool hasMenus = false;
    std::vector<std::string> paths;
};

}  // namespace dao
