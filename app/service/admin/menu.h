// IMenu (the permission lookups of menus), IRolemenu and IPostmenu: the single-key reads of the
// permission chain (role or post → menus → resource groups → resources) and the joined read
// that the API permission check uses on every console request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/admin_member_post.h"
#include "app/model/entity/admin_menu_perms.h"
#include "app/model/entity/admin_post_menu.h"
#include "app/model/entity/admin_role_menu.h"
#include "app/model/entity/sys_resource_group_apis.h"
#include "app/model/entity/sys_resources.h"

namespace service::admin {

// The list lookups answer NO_DATA (2201) for an empty result and map database failures.
class IMenu {
public:
    virtual ~IMenu() = default;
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
