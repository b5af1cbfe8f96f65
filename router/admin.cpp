#include "app/controller/adminController/login.h"
#include "app/controller/adminController/member.h"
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
        if (more) more(group);
    });
}

}  // namespace router
