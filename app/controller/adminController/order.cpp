/*
 * Serves the console's order requests. Each method first settles the caller's shop id, and that id
 * is what keeps one shop away from another's orders: it is passed down where the service call
 * takes it, and where the call takes an order id alone the order is checked through OfShop, or in
 * Items by comparing the shop on the row read. Replies are built from what the service returns,
 * except in ExportFile, which writes the raw download itself and leaves by an exception.
 */
#include "app/controller/adminController/order.h"

#include "app/com/admission/admission.h"
#include "app/controller/adminController/base.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/service/admin/order.h"
#include "app/service/admin/waybillexp.h"
#include "app/utils/exportfile.h"
#include "internal/http/request.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

using service::admin::Order;

// Whether the order is one of the shop's (a missing order is no one's).
bool OfShop(model::Context& ctx, const std::string& orderId, int64_t shopId) {
    try {
        // GetByOrderId reports a missing order by throwing NO_DATA, so a plain comparison is
        // enough on the normal path.
        return Order().GetByOrderId(ctx, orderId).ShopId == shopId;
    } catch (const xerror::Error& e) {
        if (e == xerror::NO_DATA) return false;
        // Other errors go on up, so that a failed read is not mistaken for an order of another
        // shop.
        throw;
    }
}

}  // namespace

adminForm::OrderListRes order::List(model::Context& ctx, const adminForm::OrderListReq& req) {
    // Keep this a named local: it lives until the method returns and so covers the query below,
    // while an unnamed temporary would be gone at the end of this statement.
    auto turn = admission::ListRead();  // a long list: one of the process's few at once
    const int64_t shopId = GetShopId(ctx);
    input::OrderPagingCond cond;
    cond.Conds = req.Conditions;
    cond.Desc = "create_time";
    cond.PageNo = req.Page.page;
    cond.Rows = req.Page.limit;
    adminForm::OrderListRes res;
    try {
        auto [list, total] = Order().Query(ctx, shopId, &cond);
        res.List = std::move(list);
        res.TotalCount = total;
    } catch (const xerror::Error& e) {
        // NO_DATA means that nothing matched, which for a list is an ordinary answer: res goes
        // back as it was constructed. Other errors are rethrown.
        if (!(e == xerror::NO_DATA)) throw;
    }
    return res;
}

input::ShipModel order::Ship(model::Context& ctx, const adminForm::OrderShipReq& req) {
    const int64_t shopId = GetShopId(ctx);
    return Order().Ship(ctx, shopId, {req.OrderId, req.LogisticsName, req.ShipmentId, req.IsUpdate});
}

adminForm::OrderPushLogRes order::PushLog(model::Context& ctx, const adminForm::OrderPushLogReq& req) {
    const int64_t shopId = GetShopId(ctx);
    adminForm::OrderPushLogRes res;
    // Another shop's order and a missing one both give a reply with its list unfilled, not an
    // error.
    if (OfShop(ctx, req.OrderId, shopId)) res.List = Order().OrderPushLog(ctx, req.OrderId);
    return res;
}

adminForm::OrderPushRes order::Push(model::Context& ctx, const adminForm::OrderPushReq& req) {
    const int64_t shopId = GetShopId(ctx);
    // Pushing is an action, so here the failed check is an error, and the same one for a missing
    // order as for another shop's: the reply does not tell that the order exists elsewhere.
    if (!OfShop(ctx, req.OrderId, shopId)) throw xerror::ORDER_DOES_NOT_EXIST;
    return {Order().OrderPush(ctx, req.OrderId)};
}

adminForm::OrderInsureRes order::Insure(model::Context& ctx, const adminForm::OrderInsureReq& req) {
    const int64_t shopId = GetShopId(ctx);
    adminForm::OrderInsureRes res;
    // Page and limit are echoed before the ownership check, so they are in the reply even when no
    // rows are.
    res.Page.page = req.Page.page;
    res.Page.limit = req.Page.limit;
    if (OfShop(ctx, req.OrderId, shopId)) {
        auto [list, count] = Order().OrderInsure(ctx, req.OrderId);
        res.List = std::move(list);
        res.Page.total_count = count;
    }
    return res;
}

adminForm::OrderItemsRes order::Items(model::Context& ctx, const adminForm::OrderItemsReq& req) {
    const int64_t shopId = GetShopId(ctx);
    std::optional<entity::MallOrderItems> item;
    try {
        item = Order().GetOrderItemByOrderId(ctx, req.OrderId, req.GoodId, req.SkuId);
    } catch (const std::exception& e) {
        // The cause goes to the log because the caller is told just that the order does not exist.
        utility::Error(std::string("order item read failed: ") + e.what());
        throw xerror::ORDER_DOES_NOT_EXIST;
    }
    // The empty case must be tested first: the right-hand side reads through the optional.
    if (!item || item->ShopId != shopId) throw xerror::ORDER_DOES_NOT_EXIST;
    return {std::move(*item)};
}

adminForm::OrderWaybillListRes order::WaybillList(model::Context& ctx,
                                                  const adminForm::OrderWaybillListReq& req) {
    const int64_t shopId = GetShopId(ctx);
    return {service::admin::WayBillExp().List(ctx, shopId, req.OrderId)};
}

adminForm::OrderAfterSalesApplyRes order::AfterSalesApply(model::Context& ctx,
                                                          const adminForm::OrderAfterSalesApplyReq& req) {
    const int64_t shopId = GetShopId(ctx);
    Order().ApplyAfterSale(ctx, shopId, req.OrderId);
    // The status in the reply is the constant, not a value read back; it is reached once
    // ApplyAfterSale has returned without throwing.
    return {req.OrderId, std::string(orderdomain::ORDER_AFTER_SALE)};
}

adminForm::OrderExportRes order::Export(model::Context& ctx, const adminForm::OrderExportReq& req) {
    const int64_t shopId = GetShopId(ctx);
    const auto& f = req.Filter;
    return {Order().ExportOrder(ctx, shopId, f.OrderId, f.MemberId, f.StartTime, f.EndTime, f.Status)};
}

void order::ExportFile(model::Context& ctx, const adminForm::OrderExportFileReq& req) {
    const int64_t shopId = GetShopId(ctx);
    // Sweeping comes before taking, so an export due for removal is gone before it can be handed
    // out.
    exportfile::Sweep();
    // Taken before the reply is touched: if there is no such export, the exception leaves the
    // reply's buffer and headers as they were.
    const std::string bytes = exportfile::Take(shopId, req.Name);
    http::Response& reply = ctx.Request->Reply();
    reply.ClearBuffer();
    reply.SetHeader("Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    reply.SetHeader("Content-Disposition", "attachment; filename=" + req.Name);
    reply.SetHeader("Cache-Control", "no-store");
    reply.Write(bytes);
    // Leaves by throwing once the bytes are written, so a catch-all placed around this call has to
    // let RequestEnded through.
    throw http::RequestEnded();
}

adminForm::OrderImportRes order::Import(model::Context& ctx, const adminForm::OrderImportReq& req) {
    const int64_t shopId = GetShopId(ctx);
    return {Order().ImportOrder(ctx, shopId, req.Order)};
}

}  // namespace adminController
