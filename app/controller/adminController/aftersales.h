// The console's after-sales (/admin/after_sales/...): the shop's list, opening or closing one,
// and its refund. Every call acts on the after-sales of the caller's shop.
#pragma once

#include "app/form/adminForm/aftersales.h"
#include "app/model/context.h"

namespace adminController {

struct afterSales {
    adminForm::AfterSalesListRes List(model::Context& ctx, const adminForm::AfterSalesListReq& req);
    adminForm::AfterSalesSwitchRes Switch(model::Context& ctx, const adminForm::AfterSalesSwitchReq& req);
    adminForm::AfterSalesRefundRes Refund(model::Context& ctx, const adminForm::AfterSalesRefundReq& req);
};

}  // namespace adminController
