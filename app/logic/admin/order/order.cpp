#include "app/logic/admin/order/order.h"

#include <map>
#include <stdexcept>

#include "app/dao/mall_order_insured.h"
#include "app/dao/mall_order_items.h"
#include "app/dao/mall_push_order_logs.h"
#include "app/dao/prepay_orders.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/model/entity/mall_prepay_details.h"
#include "app/service/admin/waybillexp.h"
#include "app/service/mall/order.h"
#include "db/error.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::admin {

entity::MallOrder sOrder::GetByOrderId(model::Context& ctx, const std::string& orderId) {
    return db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(dao::MallOrder.Columns().OrderId, orderId)
            .One<entity::MallOrder>();
    });
}

std::pair<std::vector<dao::Order>, int64_t> sOrder::Query(model::Context& ctx, int64_t shopId,
                                                          const input::OrderPagingCond* cond) {
    const auto& c = dao::MallOrder.Columns();
    // The caller's shop always holds; a "shop_id" condition can only narrow it.
    db::Model m = dao::FilterOrders(dao::MallOrder.Ctx(ctx).Where(c.ShopId, shopId), cond,
                                    {db::NameInText::Field, true, false});
    auto page = dao::OrderPage(ctx, m, *cond);
    std::vector<std::string> ids;
    for (const auto& o : page.first) ids.push_back(o.MallOrder.OrderId);
    auto details = dao::DetailsByOrder(ctx, ids);
    for (auto& o : page.first) {
        // An order without prepay detail (an imported one) keeps its own currency.
        if (auto d = details.find(o.MallOrder.OrderId); d != details.end()) {
            o.MallOrder.Currency = d->second.QuoteCurrency;
            o.TransCurrency = d->second.TransCurrency;
            o.TransAmount = d->second.TransAmount;
        }
    }
    return page;
}

std::vector<entity::MallPushOrderLogs> sOrder::OrderPushLog(model::Context& ctx, const std::string& orderId) {
    const auto& c = dao::MallPushOrderLogs.Columns();
    return dao::MallPushOrderLogs.Ctx(ctx)
        .Where(c.OrderId, orderId)
        .OrderDesc(c.CreateTime)
        .OrderDesc(c.Id)
        .All<entity::MallPushOrderLogs>();
}

dao::Order sOrder::OrderPush(model::Context& ctx, const std::string& orderId) {
    return service::mall::Order().PushOrder(ctx, orderId);
}

std::pair<std::vector<entity::MallOrderInsured>, int64_t> sOrder::OrderInsure(model::Context& ctx,
                                                                              const std::string& orderId) {
    const auto& c = dao::MallOrderInsured.Columns();
    auto q = dao::MallOrderInsured.Ctx(ctx).Where(c.OrderId, orderId);
    int64_t count = 0;
    try {
        count = q.Count();
    } catch (const db::DbError&) {
        count = 0;
    }
    return {q.OrderDesc(c.CreateTime).OrderDesc(c.Id).All<entity::MallOrderInsured>(), count};
}

std::optional<entity::MallOrderItems> sOrder::GetOrderItemByOrderId(model::Context& ctx,
                                                                    const std::string& orderId,
                                                                    int64_t goodId, int64_t skuId) {
    const auto& c = dao::MallOrderItems.Columns();
    return dao::MallOrderItems.Ctx(ctx)
        .Where(c.OrderId, orderId)
        .Where(c.GoodId, goodId)
        .Where(c.SkuId, skuId)
        .First<entity::MallOrderItems>();
}

dao::Order sOrder::GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                           const std::string& orderId) {
    return service::mall::Order().GetMemberOrderTransInfo(ctx, memberId, orderId);
}

input::ShipModel sOrder::Ship(model::Context& ctx, int64_t shopId, const input::ShipInput& in) {
    input::ShipModel out;
    out.OrderId = in.OrderId;
    const auto& c = dao::MallOrder.Columns();
    dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // The row stays locked to the end: shipments of one order run one after the other.
        auto order = db::Mapped([&] {
            return dao::MallOrder.Ctx(tx).Where(c.OrderId, in.OrderId).ForUpdate().First<entity::MallOrder>();
        });
        if (!order || order->ShopId != shopId) throw xerror::NO_DATA;
        if (order->Status != orderdomain::ORDER_WAIT_SHIP) throw xerror::WRONG_ORDER_STATUS;
        const auto now = timeutil::NowUTC();
        out.ShipTime = now.Format();
        out.Status = order->Status;
        if (in.IsUpdate) {
            db::Data cols;
            cols.Set(c.Status, std::string(orderdomain::ORDER_WAIT_RECEIPT));
            cols.Set(c.LogisticsName, in.LogisticsName);
            cols.Set(c.ShipmentId, in.ShipmentId);
            cols.Set(c.ShipTime, now);
            if (service::mall::Order().UpdateByOrderId(tx, in.OrderId, cols, shopId,
                                                       std::string(orderdomain::ORDER_WAIT_SHIP)) == 0)
                throw xerror::WRONG_ORDER_STATUS;
            out.Status = orderdomain::ORDER_WAIT_RECEIPT;
        }
        do_::MallOrderWaybillExpress q;
        q.OrderId = in.OrderId;
        q.ShopId = shopId;
        q.ShippingCode = in.ShipmentId;
        try {
            service::admin::WayBillExp().Get(tx, q);
            return;
        } catch (const xerror::Error&) {
            // none yet (or the lookup failed): store it; the unique key keeps it single
        }
        q.ShippingCorp = in.LogisticsName;
        q.IsMain = 1;
        q.Sort = 0;
        q.Data = "";
        q.CreateTime = now;
        try {
            service::admin::WayBillExp().Save(tx, q);
        } catch (const xerror::Error& e) {
            if (!(e == xerror::DATA_EXISTS)) throw;
        }
    });
    return out;
}

void sOrder::ApplyAfterSale(model::Context& ctx, int64_t shopId, const std::string& orderId) {
    entity::MallOrder order;
    try {
        order = GetByOrderId(ctx, orderId);
    } catch (const xerror::Error&) {
        throw xerror::ORDER_DOES_NOT_EXIST;
    }
    if (order.ShopId != shopId) throw xerror::ORDER_DOES_NOT_EXIST;
    if (order.Status != orderdomain::ORDER_WAIT_SHIP) throw xerror::UNABLE_APPLY_AFTER_SALES;
    try {
        orderdomain::NewFsm(ctx, orderId, orderdomain::ORDER_AFTER_SALE, orderdomain::ORDER_WAIT_SHIP, shopId)
            ->Call();
    } catch (const xerror::Error& e) {
        // Another call moved the order on between the read and the write.
        if (e == xerror::WRONG_ORDER_STATUS) throw xerror::UNABLE_APPLY_AFTER_SALES;
        throw;
    }
}

}  // namespace logic::admin
