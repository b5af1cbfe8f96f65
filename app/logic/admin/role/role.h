// sRole: console roles, the menu grants of roles and posts, role shops and the dynamic routes.
#pragma once

#include "app/service/admin/role.h"

namespace logic::admin {

// Serves the role part of the admin services and declares no fields, so what a call needs comes
// from its arguments and the context. Changes to role menus and role shops demand an
// administrator, while post menus are tied to the account that owns the post and bounded by that
// account's role. Dynamic takes no ids at all: it reads merchant and sub-account from the context
// and derives the menus from them.
class sRole : public service::admin::IRole {
public:
    service::admin::ResourcePage<entity::AdminRole> List(model::Context& ctx, int page, int limit) override;
    std::string GetName(model::Context& ctx, int64_t roleId) override;
    std::optional<entity::AdminRole> Get(model::Context& ctx, int64_t roleId) override;
    std::vector<entity::AdminRole> GetMemberList(model::Context& ctx, int64_t roleId) override;
    void EditRoleMenu(model::Context& ctx, int64_t roleId, const std::vector<int64_t>& menuIds) override;
    void EditPostMenu(model::Context& ctx, int64_t accountId, int64_t postId,
                      const std::vector<int64_t>& menuIds) override;
    std::vector<entity::AdminRoleShop> ShopList(model::Context& ctx, int64_t roleId) override;
    void ShopAdd(model::Context& ctx, int64_t roleId, int64_t shopId) override;
    void ShopDel(model::Context& ctx, int64_t roleId, int64_t shopId) override;
    bool Verify(model::Context& ctx, int64_t roleId, const std::string& path) override;
    service::admin::ResourcePage<input::RoleMemberListModel> MemberList(model::Context& ctx, int page, int limit,
                                                                        int64_t role) override;
    std::vector<model::RoleDynamicMenu> Dynamic(model::Context& ctx) override;
};

}  // namespace logic::admin
