/*
 * Passes each request to the aftersale functions together with the member's id; without a login
 * GetUserId ends the request before they run.
 */
#include "app/controller/mallController/aftersales.h"

#include "app/controller/mallController/base.h"
#include "app/domain/orderdomain/fsm.h"

namespace mallController {

mallForm::AfterSalesApplyRes afterSales::Apply(model::Context& ctx, const mallForm::AfterSalesApplyReq& req) {
    aftersale::Apply(ctx, GetUserId(ctx), req.order_id);
    // Reached only when Apply did not throw. The status is the constant, not a value read back
    // from the order.
    return {req.order_id, std::string(orderdomain::ORDER_AFTER_SALE)};
}

mallForm::SalesOrderCreateRes afterSales::Create(model::Context& ctx,
                                                 const mallForm::SalesOrderCreateReq& req) {
    return {aftersale::CreateSalesOrder(ctx, GetUserId(ctx), req.order_id, req.sku_info, req.reason)};
}

mallForm::SalesOrderListRes afterSales::List(model::Context& ctx, const mallForm::SalesOrderListReq& req) {
    // Read in its own statement so that a missing login is answered before a missing shop; C++
    // fixes no evaluation order for function arguments.
    const int64_t memberId = GetUserId(ctx);
    return {aftersale::ListSalesOrders(ctx, memberId, GetShopId(ctx), req.order_id)};
}

}  // namespace mallController
