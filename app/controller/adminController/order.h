// The console's orders (/admin/order/...). Every call acts on the orders of the caller's shop.
#pragma once

#include "app/form/adminForm/order.h"
#include "app/model/context.h"

namespace adminController {

struct order {
    adminForm::OrderListRes List(model::Context& ctx, const adminForm::OrderListReq& req);
    input::ShipModel Ship(model::Context& ctx, const adminForm::OrderShipReq& req);
    adminForm::OrderPushLogRes PushLog(model::Context& ctx, const adminForm::OrderPushLogReq& req);
    adminForm::OrderPushRes Push(model::Context& ctx, const adminForm::OrderPushReq& req);
    adminForm::OrderInsureRes Insure(model::Context& ctx, const adminForm::OrderInsureReq& req);
    adminForm::OrderItemsRes Items(model::Context& ctx, const adminForm::OrderItemsReq& req);
    adminForm::OrderWaybillListRes WaybillList(model::Context& ctx,
                                               const adminForm::OrderWaybillListReq& req);
    adminForm::OrderAfterSalesApplyRes AfterSalesApply(model::Context& ctx,
                                                       const adminForm::OrderAfterSalesApplyReq& req);
    adminForm::OrderExportRes Export(model::Context& ctx, const adminForm::OrderExportReq& req);
    // The caller's shop's finished export of that name as an xlsx download, removed as it is
    // handed out; another shop's, a taken or a swept one: NO_DATA.
    void ExportFile(model::Context& ctx, const adminForm::OrderExportFileReq& req);
    adminForm::OrderImportRes Import(model::Context& ctx, const adminForm::OrderImportReq& req);
};

}  // namespace adminController
