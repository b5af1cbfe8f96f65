// IMenu: the console menus (administration, the trees of the role and post editors, the
// dynamic routes) and the permission lookups of menus; IRolemenu and IPostmenu: the single-key
// reads of the permission chain (role or post → menus → resource groups → resources) and the
// joined read that the API permission check uses on every console request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form/input/menu.h"
#include "app/model/context.h"
#include "app/model/do/admin_menu.h"
#include "app/model/entity/admin_member_post.h"
#include "app/model/entity/admin_menu_perms.h"
#include "app/model/entity/admin_post_menu.h"
#include "app/model/entity/admin_role_menu.h"
#include "app/model/entity/sys_resource_group_apis.h"
#include "app/model/entity/sys_resources.h"
#include "app/model/menu.h"
#include "app/service/admin/resource.h"

namespace service::admin {

// Menus are platform-wide: only the administrator (role 1) creates, edits or deletes them
// (others get NO_PERMISSION, 1102). Posts belong to merchant accounts: the post editor's tree
// answers for the caller's own account unless the caller is the administrator.
class IMenu {
public:
    virtual ~IMenu() = default;

    // ---- administration and trees ------------------------------------------------------------
    // The full tick tree and the menus granted to the role (to every role when roleId <= 0).
    virtual model::MenuRoleListModel RoleList(model::Context& ctx, int64_t roleId) = 0;
    // The post editor's view: the tick tree of the merchant role's menus (every menu for a role
    // keyed "admin") and the menus granted to the post (to all posts when postId <= 0).
    virtual model::MenuRoleListModel SubRoleList(model::Context& ctx, int64_t memberId, int64_t postId) = 0;
    // The trees of the top menus of the menus whose name contains `name` and (status > 0) whose
    // status is `status`; no condition gives an empty list.
    virtual std::vector<model::TreeMenu> SearchList(model::Context& ctx, const std::string& name,
                                                    int status) = 0;
    // The menu's sort plus 10 (NO_DATA for an unknown menu); 10 when id <= 0.
    virtual int64_t MaxSort(model::Context& ctx, int64_t id) = 0;
    // Whether no menu other than `id` has the name (code).
    virtual bool NameUnique(model::Context& ctx, const std::string& name, int64_t id) = 0;
    virtual bool CodeUnique(model::Context& ctx, const std::string& code, int64_t id) = 0;
    // Deletes a menu without children together with its grants (role, post, resource group links).
    virtual void Delete(model::Context& ctx, int64_t id) = 0;
    // Creates (id <= 0) or updates a menu, and with a list its resource groups, in one transaction.
    virtual void Edit(model::Context& ctx, const input::MenuEditInp& in) = 0;
    // The menu with its resource groups; none for an unknown id.
    virtual std::optional<input::MenuViewModel> View(model::Context& ctx, int64_t id) = 0;
    // A page of the menus under pid (the top menus when pid is 0), by ascending sort.
    virtual ResourcePage<entity::AdminMenu> List(model::Context& ctx, int64_t pid, int page, int limit) = 0;
    // The dynamic routes: the granted menus as top routes with their direct children. A menu is
    // granted when the role is keyed "admin" or holds it, and, for a staff sub-account
    // (subMemberId > 0), when one of its posts also holds it.
    virtual std::vector<model::RoleDynamicMenu> GetMenuList(model::Context& ctx, int64_t roleId,
                                                            const std::vector<int64_t>& postIds,
                                                            int64_t subMemberId) = 0;
    // The first menu matching every set field, or none (also when the read fails).
    virtual std::optional<entity::AdminMenu> WhereScan(model::Context& ctx, const do_::AdminMenu& where) = 0;

    // ---- permission lookups --------------------------------------------------------------------
    // The list lookups answer NO_DATA (2201) for an empty result and map database failures.
    // One post of the staff sub-account (the lowest post id).
    virtual entity::AdminMemberPost GetPostBySubMemberId(model::Context& ctx, int64_t subMemberId) = 0;
    virtual std::vector<entity::AdminPostMenu> GetPostMenuByPostId(model::Context& ctx, int64_t postId) = 0;
    virtual std::vector<entity::AdminMenuPerms> GetByMenuId(model::Context& ctx, int64_t menuId) = 0;
    virtual std::vector<entity::SysResourceGroupApis> GetByGroupId(model::Context& ctx,
                                                                   int64_t resGroupId) = 0;
    virtual std::vector<entity::SysResources> GetByResourceId(model::Context& ctx, int64_t resourceId) = 0;
    // Resource group id → the menus granting it, in the order read.
    virtual std::map<int64_t, std::vector<int64_t>> GetMenuPermsWithGroupBy(model::Context& ctx) = 0;
    // The API paths granted to a console caller through its menus, read in one statement: a
    // merchant's through its role, a staff sub-account's (subMemberId > 0) through all its
    // posts, counting only menus that its merchant (pmemberId) holds too. None when the caller
    // has no menu (or no post) at all.
    virtual std::optional<std::vector<std::string>> AllowedPaths(model::Context& ctx, int64_t roleId,
                                                                 int64_t subMemberId, int64_t pmemberId) = 0;
};

class IRolemenu {
public:
    virtual ~IRolemenu() = default;
    virtual std::vector<entity::AdminRoleMenu> GetByRoleId(model::Context& ctx, int64_t roleId) = 0;
    // The link of the role and the menu, or none; database failures pass unmapped.
    virtual std::optional<entity::AdminRoleMenu> Get(model::Context& ctx, int64_t roleId, int64_t menuId) = 0;
};

class IPostmenu {
public:
    virtual ~IPostmenu() = default;
    // A link of any of the posts with the menu, or none (an empty list matches nothing).
    virtual std::optional<entity::AdminPostMenu> Get(model::Context& ctx, const std::vector<int64_t>& postIds,
                                                     int64_t menuId) = 0;
};

IMenu& Menu();
void RegisterMenu(std::shared_ptr<IMenu> impl);
IRolemenu& Rolemenu();
void RegisterRolemenu(std::shared_ptr<IRolemenu> impl);
IPostmenu& Postmenu();
void RegisterPostmenu(std::shared_ptr<IPostmenu> impl);

}  // namespace service::admin
