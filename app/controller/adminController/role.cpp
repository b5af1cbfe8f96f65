/*
 * Forwards the console's role calls to the admin role service and shapes the replies. Shops are
 * bound to a role by the pair of role id and shop id, and menus are set by passing a list of menu
 * ids for a role or a post. The two paged lists echo the requested page and limit beside the
 * service's total.
 */
#include "app/controller/adminController/role.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/role.h"

namespace adminController {

adminForm::RoleShopListRes role::ShopList(model::Context& ctx, const adminForm::RoleShopListReq& req) {
    return {service::admin::Role().ShopList(ctx, req.RoleId)};
}

void role::ShopAdd(model::Context& ctx, const adminForm::RoleShopAddReq& req) {
    service::admin::Role().ShopAdd(ctx, req.RoleId, req.ShopId);
}

void role::ShopDel(model::Context& ctx, const adminForm::RoleShopDelReq& req) {
    service::admin::Role().ShopDel(ctx, req.RoleId, req.ShopId);
}

adminForm::RoleMemberListRes role::MemberList(model::Context& ctx, const adminForm::RoleMemberListReq& req) {
    GetUserId(ctx);
    auto page = service::admin::Role().MemberList(ctx, req.Page.page, req.Page.limit, req.Role);
    adminForm::RoleMemberListRes res;
    // Moving the rows out leaves page.total intact, so it can still be read on the next line.
    res.List = std::move(page.list);
    res.Page = {req.Page.page, req.Page.limit, page.total};
    return res;
}

adminForm::RoleListRes role::List(model::Context& ctx, const adminForm::RoleListReq& req) {
    auto page = service::admin::Role().List(ctx, req.Page.page, req.Page.limit);
    adminForm::RoleListRes res;
    res.List = std::move(page.list);
    res.Page = {req.Page.page, req.Page.limit, page.total};
    return res;
}

std::vector<model::RoleDynamicMenu> role::Dynamic(model::Context& ctx, const adminForm::RoleDynamicReq&) {
    GetUserId(ctx);
    return service::admin::Role().Dynamic(ctx);
}

void role::Edit(model::Context& ctx, const adminForm::RoleEditReq& req) {
    service::admin::Role().EditRoleMenu(ctx, req.Id, req.MenuIds);
}

void role::PostEdit(model::Context& ctx, const adminForm::RolePostEditReq& req) {
    // Unlike Edit, which is keyed by the role id alone, this also passes the caller's account id
    // ahead of the post id.
    service::admin::Role().EditPostMenu(ctx, GetUserId(ctx), req.PostId, req.MenuIds);
}

}  // namespace adminController
