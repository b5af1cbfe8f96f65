// IRole: console roles (rows of the install script; no console operation creates one), the
// menus granted to roles and to posts, the shops granted to roles, the role lists and the
// console's dynamic routes. Roles are platform-wide: only the administrator (role 1) changes a
// role's menus or shops; others get NO_PERMISSION (1102).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form/input/role.h"
#include "app/model/context.h"
#include "app/model/entity/admin_role.h"
#include "app/model/entity/admin_role_shop.h"
#include "app/model/menu.h"
#include "app/service/admin/resource.h"

namespace service::admin {

class IRole {
public:
    virtual ~IRole() = default;
    // A page of roles by ascending id and the number of roles; limit 0 reads every role.
    virtual ResourcePage<entity::AdminRole> List(model::Context& ctx, int page, int limit) = 0;
    // The role's name; empty when there is no such role.
    virtual std::string GetName(model::Context& ctx, int64_t roleId) = 0;
    // The role, or none; a database failure passes unmapped.
    virtual std::optional<entity::AdminRole> Get(model::Context& ctx, int64_t roleId) = 0;
    // The roles with that id (zero or one), by descending id.
    virtual std::vector<entity::AdminRole> GetMemberList(model::Context& ctx, int64_t roleId) = 0;
    // Replaces the role's menus with the list (in list order; an empty list clears them).
    virtual void EditRoleMenu(model::Context& ctx, int64_t roleId, const std::vector<int64_t>& menuIds) = 0;
    // Replaces the menus of a post of account `accountId` (NO_DATA for any other post). Only
    // menus the account's role holds (every menu for a role keyed "admin") may be granted;
    // others are refused with NO_PERMISSION naming them.
    virtual void EditPostMenu(model::Context& ctx, int64_t accountId, int64_t postId,
                              const std::vector<int64_t>& menuIds) = 0;
    // The shops granted to a role; database errors pass unchanged.
    virtual std::vector<entity::AdminRoleShop> ShopList(model::Context& ctx, int64_t roleId) = 0;
    virtual void ShopAdd(model::Context& ctx, int64_t roleId, int64_t shopId) = 0;
    virtual void ShopDel(model::Context& ctx, int64_t roleId, int64_t shopId) = 0;
    // Whether the path needs no authorisation (router.admin.exceptAuth) or is the path of a menu
    // of status "1". The role is not looked at.
    virtual bool Verify(model::Context& ctx, int64_t roleId, const std::string& path) = 0;
    // The merchant accounts of the role (of every role when role <= 0) by descending id; a
    // caller other than the administrator sees only its own account.
    virtual ResourcePage<input::RoleMemberListModel> MemberList(model::Context& ctx, int page, int limit,
                                                                int64_t role) = 0;
    // The caller's dynamic routes: a merchant's by its role, a staff sub-account's by its posts
    // within its merchant's role.
    virtual std::vector<model::RoleDynamicMenu> Dynamic(model::Context& ctx) = 0;
};

IRole& Role();
void RegisterRole(std::shared_ptr<IRole> impl);

}  // namespace service::admin
