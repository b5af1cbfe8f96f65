// The accessor of `admin_menu_perms` (which API resource groups a menu grants) and its one instance. The
// generated part is app/dao/internal/admin_menu_perms.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dao/internal/admin_menu_perms.h"
#include "app/model/context.h"
#include "app/model/entity/sys_resource_groups.h"

namespace dao {

class AdminMenuPermsDao : public internal::AdminMenuPermsDao {
public:
    // Replaces the menu's resource groups with those of the list (only res_group_id is used), in
    // list order, in one transaction (joining the context's, if any); an empty list clears them.
    // Database errors as coded errors; after a failure the menu keeps its former groups.
    void AddMenuResGroups(model::Context& ctx, int64_t menuId,
                          const std::vector<entity::SysResourceGroups>& groups) const;
    // The resource groups the menu grants, once per link row, in the database's order. A
    // database error passes unchanged.
    std::vector<entity::SysResourceGroups> GetResourceGroupsByMenuId(model::Context& ctx, int64_t menuId) const;
};

extern AdminMenuPermsDao AdminMenuPerms;

// What a caller's menus reach down the permission chain (menus → resource groups →
// resources): whether the caller has any menu at all, and the resource paths reached.
struct MenuReach {
    bool hasMenus = false;
    std::vector<std::string> paths;
};

}  // namespace dao
