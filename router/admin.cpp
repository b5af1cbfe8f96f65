#include "app/middleware/middleware.h"
#include "router/router.h"

namespace router {

void Admin(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/admin", [&](http::RouterGroup& group) {
        group.Middleware("AdminAuth", middleware::AdminAuth);
        group.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
        // Console controllers are bound here, in binding order.
        if (more) more(group);
    });
}

}  // namespace router
