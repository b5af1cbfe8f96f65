/*
 * Answers the console's after-sale requests: listing, switching and refunding. Each method takes
 * the shop id from the context and passes it on with the request's own ids, leaving the work to
 * the service and domain functions.
 */
#include "app/controller/adminController/aftersales.h"

#include "app/com/admission/admission.h"
#include "app/controller/adminController/base.h"
#include "app/domain/orderdomain/aftersale/salesorder.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/refund/aftersale.h"
#include "app/service/mall/aftersale.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::AfterSalesListRes afterSales::List(model::Context& ctx, const adminForm::AfterSalesListReq& req) {
    // Held until the method returns, so it covers both the reads and the building of the result.
    auto turn = admission::ListRead();  // a long list: one of the process's few at once
    const int64_t shopId = GetShopId(ctx);
    adminForm::AfterSalesListRes res;
    try {
        if (!req.OrderId.empty()) {
            // An order's after-sales come unpaged, so the total is simply their number.
            res.List = service::mall::AfterSale().GetAllByOrderId(ctx, shopId, req.OrderId);
            res.Total = static_cast<int64_t>(res.List.size());
        } else {
            auto [list, total] =
                service::mall::AfterSale().Paginate(ctx, shopId, req.Limit, (req.PageNo - 1) * req.Limit);
            res.List = std::move(list);
            res.Total = total;
        }
    } catch (const xerror::Error& e) {
        // Having no data is an empty list with a total of 0, not an error; other errors go on to
        // the caller.
        if (!(e == xerror::NO_DATA)) throw;
        res = {};
    }
    return res;
}

adminForm::AfterSalesSwitchRes afterSales::Switch(model::Context& ctx,
                                                  const adminForm::AfterSalesSwitchReq& req) {
    const int64_t shopId = GetShopId(ctx);
    // Any type other than "open" is passed as false.
    const std::string status = aftersale::SwitchSalesOrder(ctx, shopId, req.AfterSaleId, req.Type == "open");
    return {req.AfterSaleId, status};
}

adminForm::AfterSalesRefundRes afterSales::Refund(model::Context& ctx,
                                                  const adminForm::AfterSalesRefundReq& req) {
    const int64_t shopId = GetShopId(ctx);
    // The status is the fixed refunding one, returned only if the refund call did not throw.
    return {refund::RefundAfterSale(ctx, shopId, req.AfterSaleId), std::string(orderdomain::ORDER_REFUNDING)};
}

}  // namespace adminController
