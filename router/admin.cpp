#include "app/controller/adminController/dept.h"
#include "app/controller/adminController/lang.h"
#include "app/controller/adminController/log.h"
#include "app/controller/adminController/login.h"
#include "app/controller/adminController/member.h"
#include "app/controller/adminController/submember.h"
#include "app/middleware/middleware.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

void AdminAccounts(http::RouterGroup& group) {
    using namespace adminController;
    group.bind(&login::SubSign);
    group.bind(&member::Profile, &member::UpdateProfile, &member::UpdateAvatar, &member::UpdatePwd,
               &member::ResetPwd, &member::EmailUnique, &member::MobileUnique, &member::NameUnique,
               &member::View, &member::List, &member::MaxSort, &member::Info, &member::Delete);
    group.bind(&submember::List, &submember::Edit, &submember::EmailUnique, &submember::MobileUnique,
               &submember::NameUnique, &submember::View, &submember::Delete, &submember::ResetPwd);
    group.bind(&dept::NameUnique, &dept::Delete, &dept::Edit, &dept::MaxSort, &dept::View, &dept::List,
               &dept::ListTree);
}

void Admin(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/admin", [&](http::RouterGroup& group) {
        group.Middleware("AdminAuth", middleware::AdminAuth);
        group.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
        // Console controllers are bound here, in binding order.
        group.bind(&adminController::login::Captcha, &adminController::login::Sign,
                   &adminController::login::Logout);
        group.bind(&adminController::member::EmailVerify, &adminController::member::Register,
                   &adminController::member::Edit);
        // Staff sub-accounts, own profile, account administration, departments.
        AdminAccounts(group);
        group.bind(&adminController::lang::Get);
        group.bind(&adminController::log::Clear, &adminController::log::List, &adminController::log::Export);
        if (more) more(group);
    });
}

}  // namespace router
