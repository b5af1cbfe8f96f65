#include "app/controller/adminController/config.h"
#include "app/controller/adminController/dict.h"
#include "app/controller/adminController/lang.h"
#include "app/controller/adminController/log.h"
#include "app/controller/adminController/login.h"
#include "app/controller/adminController/tongji.h"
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
        group.bind(&adminController::lang::Get);
        group.bind(&adminController::log::Clear, &adminController::log::List, &adminController::log::Export);
        // System configuration records, dictionaries and the start-page figures.
        {
            using adminController::config, adminController::dict, adminController::tongji;
            group.bind(&config::SysGet, &config::SysSet, &config::GetValue, &config::NameUnique, &config::Delete,
                       &config::Edit, &config::MaxSort, &config::View, &config::List);
            group.bind(&dict::DataUnique, &dict::DataMaxSort, &dict::DataDelete, &dict::DataEdit, &dict::DataView,
                       &dict::DataList, &dict::Attribute, &dict::TypeExport, &dict::TypeRefreshCache,
                       &dict::TypeDelete, &dict::TypeEdit, &dict::TypeUnique, &dict::TypeView, &dict::TypeList);
            group.bind(&tongji::RealTimeData, &tongji::GoodsNum, &tongji::OrderData, &tongji::OrderMoney,
                       &tongji::GoodsSales, &tongji::UserBuy);
        }
        if (more) more(group);
    });
}

}  // namespace router
