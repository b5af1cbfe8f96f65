// The storefront's after-sales of the logged-in member's own orders.
#pragma once

#include "app/form/mallForm/aftersales.h"
#include "app/model/context.h"

namespace mallController {

struct afterSales {
    mallForm::AfterSalesApplyRes Apply(model::Context& ctx, const mallForm::AfterSalesApplyReq& req);
    mallForm::SalesOrderCreateRes Create(model::Context& ctx, const mallForm::SalesOrderCreateReq& req);
    // The records of the order kept by the request's shop.
    mallForm::SalesOrderListRes List(model::Context& ctx, const mallForm::SalesOrderListReq& req);
};

}  // namespace mallController
