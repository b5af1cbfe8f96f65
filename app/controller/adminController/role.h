// Console roles: their menus and shops, the role lists, the post menus and the dynamic routes.
#pragma once

#include <vector>

#include "app/form/adminForm/role.h"
#include "app/model/context.h"

namespace adminController {

struct role {
    adminForm::RoleShopListRes ShopList(model::Context& ctx, const adminForm::RoleShopListReq& req);
    void ShopAdd(model::Context& ctx, const adminForm::RoleShopAddReq& req);
    void ShopDel(model::Context& ctx, const adminForm::RoleShopDelReq& req);
    adminForm::RoleMemberListRes MemberList(model::Context& ctx, const adminForm::RoleMemberListReq& req);
    adminForm::RoleListRes List(model::Context& ctx, const adminForm::RoleListReq& req);
    std::vector<model::RoleDynamicMenu> Dynamic(model::Context& ctx, const adminForm::RoleDynamicReq& req);
    void Edit(model::Context& ctx, const adminForm::RoleEditReq& req);
    void PostEdit(model::Context& ctx, const adminForm::RolePostEditReq& req);
};

}  // namespace adminController
