// Inputs and results of the menu administration.
#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "app/model/entity/admin_menu.h"
#include "app/model/entity/sys_resource_groups.h"
#include "utility/record/record.h"

namespace input {

// A menu to save (id 0 or less: a new one) and, when given, the resource groups it grants
// (only their res_group_id is used; an empty list clears them, none leaves them as they are).
struct MenuEditInp {
    entity::AdminMenu Menu;
    std::optional<std::vector<entity::SysResourceGroups>> ResGroups;
};

// A menu with the resource groups it grants.
struct MenuViewModel {
    entity::AdminMenu Menu;
    std::vector<entity::SysResourceGroups> ResGroups;
    static constexpr auto fields = std::tuple{
        rec::Embed<MenuViewModel, entity::AdminMenu>{&MenuViewModel::Menu},
        rec::Field{"res_groups", &MenuViewModel::ResGroups, "", "资源组"},
    };
};

}  // namespace input
