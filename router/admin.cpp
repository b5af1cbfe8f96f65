#include "app/controller/adminController/lang.h"
#include "app/controller/adminController/log.h"
#include "app/controller/adminController/login.h"
#include "app/controller/adminController/member.h"
#include "app/controller/adminController/menu.h"
#include "app/controller/adminController/post.h"
#include "app/controller/adminController/resource.h"
#include "app/controller/adminController/role.h"
#include "app/middleware/middleware.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

void Admin(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/admin", [&](http::RouterGroup& group) {
        group.Middleware("AdminAuth", middleware::AdminAuth);
        group.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
        // Console controllers are bound here, in binding order.
        group.bind(&adminController::login::Captcha, &adminController::login::Sign,
                   &adminController::login::Logout);
        // Roles, their menus and shops, the post menus and the dynamic routes.
        group.bind(&adminController::role::ShopList, &adminController::role::ShopAdd,
                   &adminController::role::ShopDel, &adminController::role::MemberList,
                   &adminController::role::List, &adminController::role::Dynamic, &adminController::role::Edit,
                   &adminController::role::PostEdit);
        group.bind(&adminController::member::EmailVerify, &adminController::member::Register,
                   &adminController::member::Edit);
        // Menus.
        group.bind(&adminController::menu::RoleList, &adminController::menu::SubRoleList,
                   &adminController::menu::SearchList, &adminController::menu::MaxSort,
                   &adminController::menu::NameUnique, &adminController::menu::CodeUnique,
                   &adminController::menu::Delete, &adminController::menu::Edit, &adminController::menu::View,
                   &adminController::menu::List);
        group.bind(&adminController::log::Clear, &adminController::log::List, &adminController::log::Export);
        // After dict: posts.
        group.bind(&adminController::post::Delete, &adminController::post::Edit, &adminController::post::MaxSort,
                   &adminController::post::NameUnique, &adminController::post::CodeUnique,
                   &adminController::post::View, &adminController::post::List);
        // After dept, config and notice:
        group.bind(&adminController::resource::GroupAdd, &adminController::resource::GroupAddResource,
                   &adminController::resource::GroupBatchAddResource, &adminController::resource::GroupList,
                   &adminController::resource::GroupResourceList, &adminController::resource::List);
        // After the catalogue, shop, order, storefront, warehouse, statistics and mail controllers:
        group.bind(&adminController::lang::Get);
        if (more) more(group);
    });
}

}  // namespace router
