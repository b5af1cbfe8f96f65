#include "app/controller/mallController/article.h"
#include "app/controller/mallController/mallconfig.h"
#include "app/controller/mallController/shop.h"
#include "app/controller/mallController/shopview.h"
#include "app/middleware/middleware.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

void Mall(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/mall", [&](http::RouterGroup& group) {
        group.Middleware("MallAuth", middleware::MallAuth);
        // Storefront controllers that need a member are bound here (the paths of
        // `router.mall.exceptLogin` pass without one).
        // Shop views.
        group.bind(&mallController::shopView::List);
        // Articles.
        group.bind(&mallController::article::Get, &mallController::article::List,
                   &mallController::article::NewList, &mallController::articleCat::List);
        // Shop configuration records and shop settings.
        group.bind(&mallController::mallconfigs::List, &mallController::mallconfigs::All,
                   &mallController::mallShopConfigs::Get, &mallController::mallShopConfigs::All);
        if (more) more(group);
    });
}

// Shares the /mall prefix; its routes carry no member authentication.
void PublicMall(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/mall", [&](http::RouterGroup& group) {
        // Public storefront controllers are bound here.
        // The platform's own shops.
        group.bind(&mallController::shop::List);
        if (more) more(group);
    });
}

}  // namespace router
