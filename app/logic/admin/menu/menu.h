// sMenu: the console menus (menu_admin.cpp: administration, trees and dynamic routes; menu.cpp:
// the permission lookups); sRolemenu, sPostmenu: the permission lookups over the link tables.
#pragma once

#include "app/service/admin/menu.h"

namespace logic::admin {

// Implements the menu service: administration, the trees for the editors, the dynamic routes and
// the permission lookups. It has no fields, so each call works from its arguments, the context and
// the database. The route list relies on the two link classes below to decide which menus to keep.
class sMenu : public service::admin::IMenu {
public:
    model::MenuRoleListModel RoleList(model::Context& ctx, int64_t roleId) override;
    model::MenuRoleListModel SubRoleList(model::Context& ctx, int64_t memberId, int64_t postId) override;
    std::vector<model::TreeMenu> SearchList(model::Context& ctx, const std::string& name, int status) override;
    // Gives the sort value of the menu with this id plus 10, or 10 when id is not positive.
    int64_t MaxSort(model::Context& ctx, int64_t id) override;
    bool NameUnique(model::Context& ctx, const std::string& name, int64_t id) override;
    bool CodeUnique(model::Context& ctx, const std::string& code, int64_t id) override;
    void Delete(model::Context& ctx, int64_t id) override;
    void Edit(model::Context& ctx, const input::MenuEditInp& in) override;
    std::optional<input::MenuViewModel> View(model::Context& ctx, int64_t id) override;
    service::admin::ResourcePage<entity::AdminMenu> List(model::Context& ctx, int64_t pid, int page,
                                                         int limit) override;
    // postIds matter only when subMemberId is positive; otherwise the role alone decides.
    std::vector<model::RoleDynamicMenu> GetMenuList(model::Context& ctx, int64_t roleId,
                                                    const std::vector<int64_t>& postIds,
                                                    int64_t subMemberId) override;
    // An empty result stands for no matching row and also for a failed read.
    std::optional<entity::AdminMenu> WhereScan(model::Context& ctx, const do_::AdminMenu& where) override;

    // Gives one post even if the sub member has several: the one with the lowest id.
    entity::AdminMemberPost GetPostBySubMemberId(model::Context& ctx, int64_t subMemberId) override;
    std::vector<entity::AdminPostMenu> GetPostMenuByPostId(model::Context& ctx, int64_t postId) override;
    std::vector<entity::AdminMenuPerms> GetByMenuId(model::Context& ctx, int64_t menuId) override;
    std::vector<entity::SysResourceGroupApis> GetByGroupId(model::Context& ctx, int64_t resGroupId) override;
    std::vector<entity::SysResources> GetByResourceId(model::Context& ctx, int64_t resourceId) override;
    std::map<int64_t, std::vector<int64_t>> GetMenuPermsWithGroupBy(model::Context& ctx) override;
    // nullopt means that no menus are granted; an empty vector means that menus exist but carry no
    // paths.
    std::optional<std::vector<std::string>> AllowedPaths(model::Context& ctx, int64_t roleId,
                                                         int64_t subMemberId, int64_t pmemberId) override;
};

// GetByRoleId throws NO_DATA for a role without menus, whereas Get returns an empty optional for a
// missing link.
class sRolemenu : public service::admin::IRolemenu {
public:
    std::vector<entity::AdminRoleMenu> GetByRoleId(model::Context& ctx, int64_t roleId) override;
    std::optional<entity::AdminRoleMenu> Get(model::Context& ctx, int64_t roleId, int64_t menuId) override;
};

// Get tells whether at least one of the given posts grants the menu; an empty post list grants
// nothing.
class sPostmenu : public service::admin::IPostmenu {
public:
    std::optional<entity::AdminPostMenu> Get(model::Context& ctx, const std::vector<int64_t>& postIds,
                                             int64_t menuId) override;
};

}  // namespace logic::admin
