// Requests and replies of the console's menus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/menu.h"
#include "app/model/entity/admin_menu.h"
#include "app/model/entity/sys_resource_groups.h"
#include "app/model/menu.h"
#include "utility/record/record.h"

namespace adminForm {

struct MenuRoleListReq {
    static constexpr rec::Route route{"/menu/role_list", "GET", "menu", "获取角色菜单树"};
    // Held as text, unlike the numeric ids of most requests here, and without a rule, so a call
    // with no role_id arrives as an empty string.
    std::string RoleId;
    static constexpr auto fields = std::tuple{rec::Field{"role_id", &MenuRoleListReq::RoleId, "", "角色ID"}};
};

struct MenuSubRoleListReq {
    static constexpr rec::Route route{"/menu/sub_role_list", "GET", "menu", "获取岗位菜单树"};
    // The id of a merchant account, as the label says, not of a customer as member_id means in the
    // tag requests. Neither this nor the post id is required, so either or both can be 0.
    int64_t MemberId = 0;
    int64_t PostId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MenuSubRoleListReq::MemberId, "", "商户账号ID"},
        rec::Field{"post_id", &MenuSubRoleListReq::PostId, "", "岗位ID"},
    };
};

// Both filters are optional as far as the name goes: a missing name is empty text. The status
// filter takes its key and rules from form::StatusReq, which the notice list also embeds.
struct MenuSearchListReq {
    static constexpr rec::Route route{"/menu/search_list", "GET", "menu", "搜索菜单"};
    std::string Name;
    form::StatusReq Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &MenuSearchListReq::Name, "", "菜单名称"},
        rec::Embed{&MenuSearchListReq::Status},
    };
};

// The label describes the answer as the next sort value, although the path says max_sort. Without
// an id the request holds 0.
struct MenuMaxSortReq {
    static constexpr rec::Route route{"/menu/max_sort", "GET", "menu", "获取下一个排序值"};
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &MenuMaxSortReq::Id, "", "菜单ID"}};
};

struct MenuNameUniqueReq {
    static constexpr rec::Route route{"/menu/name_unique", "GET", "menu", "菜单名称是否唯一"};
    std::string Name;
    // Has no rule, so the check can be asked for a menu that does not exist yet; the id is then 0.
    // The code check below works the same way.
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &MenuNameUniqueReq::Name, "required#菜单名称不能为空", "菜单名称"},
        rec::Field{"id", &MenuNameUniqueReq::Id, "", "菜单ID"},
    };
};

struct MenuCodeUniqueReq {
    static constexpr rec::Route route{"/menu/code_unique", "GET", "menu", "菜单编码是否唯一"};
    std::string Code;
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &MenuCodeUniqueReq::Code, "required#菜单编码不能为空", "菜单编码"},
        rec::Field{"id", &MenuCodeUniqueReq::Id, "", "菜单ID"},
    };
};

struct MenuDeleteReq {
    static constexpr rec::Route route{"/menu/delete", "POST", "menu", "删除菜单"};
    // Text here but a number in the view request, so the two cannot share a parser for the value.
    std::string Id;
    static constexpr auto fields = std::tuple{rec::Field{"id", &MenuDeleteReq::Id, "required#菜单ID不能为空", "菜单ID"}};
};

// One route both adds and changes a menu. The menu's own keys lie at the top level next to
// res_groups, so a key added to entity::AdminMenu becomes part of this request and must not clash
// with res_groups.
struct MenuEditReq {
    static constexpr rec::Route route{"/menu/edit", "POST", "menu", "添加或修改菜单"};
    entity::AdminMenu Menu;
    // Optional so that a missing list can be told from an empty one: [] clears the menu's resource
    // groups, while leaving the key out keeps the optional unset. A plain vector would be empty in
    // both cases. Of each entry only res_group_id is used.
    std::optional<std::vector<entity::SysResourceGroups>> ResGroups;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MenuEditReq::Menu},
        rec::Field{"res_groups", &MenuEditReq::ResGroups, "", "资源组（只用res_group_id；空列表清空）"},
    };
};

struct MenuViewReq {
    static constexpr rec::Route route{"/menu/view", "GET", "menu", "菜单详情"};
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &MenuViewReq::Id, "required#菜单ID不能为空", "菜单ID"}};
};

struct MenuListReq {
    static constexpr rec::Route route{"/menu/list", "GET", "menu", "菜单列表"};
    form::PageReq Page;
    // The parent menu whose entries are wanted; it is 0 when the key is missing.
    int64_t Pid = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MenuListReq::Page},
        rec::Field{"pid", &MenuListReq::Pid, "", "上级菜单ID"},
    };
};

// The rows go under "list" and the paging values sit beside it, not in an object of their own.
struct MenuListRes {
    std::vector<entity::AdminMenu> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &MenuListRes::List, "", "菜单"},
        rec::Embed{&MenuListRes::Page},
    };
};

}  // namespace adminForm
