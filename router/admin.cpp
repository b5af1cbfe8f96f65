#include "app/controller/adminController/domain.h"
#include "app/controller/adminController/lang.h"
#include "app/controller/adminController/log.h"
#include "app/controller/adminController/login.h"
#include "app/controller/adminController/member.h"
#include "app/controller/adminController/shopview.h"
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
        group.bind(&adminController::member::EmailVerify, &adminController::member::Register,
                   &adminController::member::Edit);
        group.bind(&adminController::lang::Get);
        group.bind(&adminController::log::Clear, &adminController::log::List, &adminController::log::Export);
        // Shop domains and shop views.
        group.bind(&adminController::domain::Add, &adminController::domain::List,
                   &adminController::domain::Get, &adminController::domain::GetMain,
                   &adminController::domain::Delete);
        group.bind(&adminController::shopView::Add, &adminController::shopView::Info,
                   &adminController::shopView::List, &adminController::shopView::OpenAutoTrans,
                   &adminController::shopView::CloseAutoTrans);
        if (more) more(group);
    });
}

}  // namespace router
