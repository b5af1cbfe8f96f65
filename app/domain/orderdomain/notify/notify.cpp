#include "app/domain/orderdomain/notify/notify.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/dao/admin_notice.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_paying_flow.h"
#include "app/dao/mall_refund_request.h"
#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/orderdomain/aftersale/ledger.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/orderdomain/preorder/orderid.h"
#include "app/model/entity/admin_notice.h"
#include "app/model/entity/mall_paying_flow.h"
#include "app/service/admin/goods.h"
#include "app/service/mall/aftersale.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/order.h"
#include "app/service/mall/prepay.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace notify {
namespace {

constexpr const char* kCompleted = "COMPLETED";
constexpr int32_t kFlowOpen = 0;
constexpr int32_t kFlowPaid = 1;

// The member id of `attach`; none (logged) when it is not an unsigned 64-bit decimal number.
std::optional<int64_t> MemberOf(const std::string& orderId, const std::string& attach) {
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(attach.data(), attach.data() + attach.size(), id);
    if (!attach.empty() && ec == std::errc() && end == attach.data() + attach.size())
        return static_cast<int64_t>(id);
    utility::Error("微信支付回调attach错误: order_id=" + orderId + " attach=" + attach +
                   " strconv.ParseUint: parsing \"" + attach + "\": invalid syntax");
    return std::nullopt;
}

// Whether a read failed by finding nothing: the notification names nothing of ours and is
// acknowledged. Any other failure (the database away) is thrown, so the gateway sends it again.
bool NotFound(const std::exception& e) {
    if (const auto* x = dynamic_cast<const xerror::Error*>(&e)) return *x == xerror::NO_DATA;
    return dynamic_cast<const db::NoRows*>(&e) != nullptr;
}

// The notified time as stored: kNotifiedOffset earlier.
utility::DateTime StoredTime(const std::string& text, const char* key) {
    auto t = utility::DateTime::Parse(text);
    if (!t) throw std::runtime_error(std::string(key) + ": not a time \"YYYY-MM-DD HH:MM:SS\"");
    return utility::DateTime::FromUnix(t->unix - kNotifiedOffset);
}

std::optional<entity::MallPayingFlow> FlowOf(model::Context& ctx, const std::string& payingId) {
    const auto& c = dao::MallPayingFlow.Columns();
    return db::Wrapped([&] {
        return dao::MallPayingFlow.Ctx(ctx).Where(c.PayingId, payingId).First<entity::MallPayingFlow>();
    });
}

// A payment the order can no longer take: recorded once per transaction for a refund, and told
// to the order's shop. The sub serial's own flow takes it while open; a further charge on a
// flow already paid gets a paying flow of its own (a fresh serial) with that transaction. The
// order row is locked first (as the order's step locks it before its flow), so replays of one
// transaction wait and then find it recorded.
void Orphan(model::Context& ctx, const dao::Order& order, const PaidInput& in,
            const utility::DateTime& paid) {
    const auto& o = order.MallOrder;
    const auto& c = dao::MallPayingFlow.Columns();
    bool recorded = false;
    db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        const auto& oc = dao::MallOrder.Columns();
        db::Mapped([&] {
            return dao::MallOrder.Ctx(tx).Where(oc.OrderId, o.OrderId).ForUpdate().Value<std::string>(oc.Status);
        });
        auto flow = FlowOf(tx, in.OrderId);
        if (!flow) return;
        if (flow->Status == kFlowOpen) {
            service::mall::Order().UpdatePayingFlow(
                tx, in.OrderId,
                db::Data{{"status", kFlowOrphan}, {"transaction_id", in.TransactionId}, {"paid_time", paid}},
                kFlowOpen);
        } else {
            if (db::Mapped([&] {
                    return dao::MallPayingFlow.Ctx(tx)
                        .Where(c.OrderId, flow->OrderId)
                        .Where(c.TransactionId, in.TransactionId)
                        .Count();
                }) > 0)
                return;  // recorded already
            entity::MallPayingFlow extra;
            extra.OrderId = flow->OrderId;
            extra.PayingId = preorder::NewOrderId();
            extra.TransactionId = in.TransactionId;
            extra.PaidTime = paid;
            extra.Status = kFlowOrphan;
            extra.CreateTime = timeutil::NowUTC();
            db::Mapped([&] { dao::MallPayingFlow.Ctx(tx).Insert(extra); });
        }
        entity::AdminNotice notice;
        notice.ShopId = o.ShopId;
        notice.Title = "待退款支付: 订单 " + o.OrderId + " 交易 " + in.TransactionId;
        notice.Type = "1";
        notice.Content = "订单 " + o.OrderId + " 状态为 " + o.Status + " 时收到支付, 交易号 " +
                         in.TransactionId + ", 请退款";
        notice.Status = "1";
        notice.CreatedAt = notice.UpdatedAt = utility::DateTime::Now();
        db::Wrapped([&] { dao::AdminNotice.Ctx(tx).Insert(notice); });
        recorded = true;
    });
    if (recorded)
        utility::Error("微信支付回调订单状态错误: 待退款支付 order_id=" + o.OrderId + " status=" + o.Status +
                       " transaction_id=" + in.TransactionId);
    else
        utility::Error("微信支付回调订单状态错误: order_id=" + o.OrderId + " status=" + o.Status);
}

// The step and every booking of the payment; false when another request changed the order first.
bool Complete(model::Context& ctx, const dao::Order& order, const PaidInput& in,
              const utility::DateTime& paid) {
    const std::string& orderId = order.MallOrder.OrderId;
    std::string prepayId;
    try {
        db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            auto fsm = orderdomain::NewNextFsm(tx, orderId, orderdomain::ORDER_WAIT_PAYMENT);
            fsm->Set("pay_way_id", 1).Set("transaction_id", in.TransactionId).Set("paid_time", paid);
            fsm->Call();
            service::mall::Order().UpdatePayingFlow(
                tx, in.OrderId,
                db::Data{{"status", kFlowPaid}, {"transaction_id", in.TransactionId}, {"paid_time", paid}});
            auto& prepays = service::mall::Prepay();
            prepayId = prepays.GetPrepayDetailsByDetailID(tx, orderId).PrepayId;
            prepays.UpdateByPrepayId(tx, prepayId, db::Data{{"status", kCompleted}});
            // Rows locked in SKU order. One booking per SKU: it books every line of the SKU as
            // each reserved.
            std::vector<entity::MallOrderItems> items = order.OrderItem;
            std::stable_sort(items.begin(), items.end(),
                             [](const auto& a, const auto& b) { return a.SkuId < b.SkuId; });
            std::map<int64_t, int64_t> units;
            for (const auto& item : items) {
                service::admin::Goods().IncrSalesNum(tx, item.GoodId, static_cast<int>(item.Num));
                units[item.SkuId] += item.Num;
            }
            for (const auto& [sku, num] : units)
                eventdomain::Stock().Publish(tx, eventdomain::kStockNaturalChange,
                                             eventdomain::StockChange{orderId, order.MallOrder.ShopId, 0, sku, num, true, "paid"});
            db::OnCommit(tx, [prepayId] {
                model::Context bg = model::Context::Background();
                preorder::Cache cache(bg);
                try {
                    cache.ClearPrepayCache(prepayId);
                } catch (const std::exception&) {
                }
                try {
                    cache.FreePayingLock(prepayId);
                } catch (const std::exception&) {
                }
            });
        });
    } catch (const xerror::Error& e) {
        if (e != xerror::WRONG_ORDER_STATUS) throw;
        return false;
    }
    return true;
}

}  // namespace

bool CompleteRefund(model::Context& ctx, const dao::Order& order, int64_t memberId, const std::string& refundNo,
                    const utility::DateTime& refunded, std::string_view from) {
    const auto& o = order.MallOrder;
    auto& sales = service::mall::AfterSale();
    try {
        db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            // The order row first (as the console's open and close of its after-sales lock it),
            // so the records read below stay as they are until the order has moved.
            const auto& oc = dao::MallOrder.Columns();
            const auto status = db::Mapped([&] {
                return dao::MallOrder.Ctx(tx).Where(oc.OrderId, o.OrderId).ForUpdate().Value<std::string>(oc.Status);
            });
            if (!status || *status != from) throw xerror::WRONG_ORDER_STATUS;
            auto records = sales.GetAllByOrderId(tx, o.ShopId, o.OrderId);
            size_t which = records.size();
            for (size_t i = 0; i < records.size(); ++i)
                if (records[i].AfterSale.AfterSaleId == refundNo) which = i;
            if (which == records.size()) throw xerror::NO_DATA;
            const auto reached = aftersale::LinesReached(order.OrderItem, records);
            const std::string_view next = aftersale::AfterRefund(order.OrderItem, records, reached, which);

            auto fsm = orderdomain::NewFsm(tx, o.OrderId, next, from, o.ShopId);
            if (next == orderdomain::ORDER_REFUNDED) fsm->Set("refunded_time", refunded);
            fsm->Call();
            // Its money went back: the record is finished (once), and the units of the lines it
            // reached come back, whole lines.
            if (sales.Update(tx, o.ShopId, refundNo, db::Data{{"status", service::mall::kAfterSaleFinished}},
                             {service::mall::kAfterSaleProcessing, service::mall::kAfterSaleClosed}) > 0)
                for (const auto& [sku, r] : aftersale::UnitsOf(reached[which])) {
                    service::admin::Goods().DecrSalesNum(tx, r.GoodId, static_cast<int>(r.Num));
                    eventdomain::Stock().Publish(
                        tx, eventdomain::kStockNaturalChange,
                        eventdomain::StockChange{o.OrderId, 0, 0, sku, r.Num, true, "refunded"});
                }
            // The promotion-code use comes back with the whole order only.
            if (next == orderdomain::ORDER_REFUNDED)
                service::mall::MallBenefitCode().PromoLog(tx, "del", memberId, order);
            // This refund is done: it is not to be asked of the gateway again.
            db::Mapped([&] {
                dao::MallRefundRequest.Ctx(tx)
                    .Where(dao::MallRefundRequest.Columns().AfterSaleId, refundNo)
                    .Delete();
            });
        });
    } catch (const xerror::Error& e) {
        if (e != xerror::WRONG_ORDER_STATUS) throw;
        return false;
    }
    return true;
}

void Paid(model::Context& ctx, const PaidInput& in) {
    utility::Info("订单支付回调消息: order_id=" + in.OrderId + " transaction_id=" + in.TransactionId +
                  " attach=" + in.Attach + " paid_time=" + in.PaidTime);
    const auto member = MemberOf(in.OrderId, in.Attach);
    if (!member) return;
    const utility::DateTime paid = StoredTime(in.PaidTime, "paid_time");
    auto flow = FlowOf(ctx, in.OrderId);
    if (!flow) {
        utility::Error("微信支付回调查询预支付单详情错误: order_id=" + in.OrderId + " no paying flow");
        return;
    }
    auto readOrder = [&]() -> std::optional<dao::Order> {
        try {
            return service::mall::Order().GetByOrderId(ctx, *member, flow->OrderId);
        } catch (const std::exception& e) {
            utility::Error("微信支付回调查询订单错误: detail_id=" + flow->OrderId +
                           " member_id=" + std::to_string(*member) + " " + e.what());
            if (!NotFound(e)) throw;
            return std::nullopt;
        }
    };
    // Two rounds at most: a request that loses the step to another reads the order again.
    for (int round = 0; round < 2; ++round) {
        auto order = readOrder();
        if (!order) return;
        if (order->MallOrder.TransactionId == in.TransactionId) return;  // applied already
        if (order->MallOrder.Status != orderdomain::ORDER_WAIT_PAYMENT) {
            Orphan(ctx, *order, in, paid);
            return;
        }
        if (Complete(ctx, *order, in, paid)) return;
    }
    throw xerror::WRONG_ORDER_STATUS;
}

void Refunded(model::Context& ctx, const RefundedInput& in) {
    utility::Info("订单退款回调: order_id=" + in.OrderId + " attach=" + in.Attach +
                  " refund_no=" + in.RefundNo + " refunded_time=" + in.RefundedTime);
    const auto member = MemberOf(in.OrderId, in.Attach);
    if (!member) return;
    const utility::DateTime refunded = StoredTime(in.RefundedTime, "refunded_time");
    entity::MallPrepayDetails detail;
    try {
        detail = service::mall::Prepay().GetPrepayDetailsBySubSerialID(ctx, in.OrderId);
    } catch (const std::exception& e) {
        utility::Error("退款回调查询预支付单详情错误: order_id=" + in.OrderId + " " + e.what());
        if (!NotFound(e)) throw;
        return;
    }
    for (int round = 0; round < 2; ++round) {
        dao::Order order;
        try {
            order = service::mall::Order().GetByOrderId(ctx, *member, detail.DetailId);
        } catch (const std::exception& e) {
            utility::Error("退款回调查询订单错误: detail_id=" + detail.DetailId +
                           " member_id=" + std::to_string(*member) + " " + e.what());
            if (!NotFound(e)) throw;
            return;
        }
        const auto& o = order.MallOrder;
        bool finished = false;
        try {
            auto sale = service::mall::AfterSale().GetByAfterSaleId(ctx, o.ShopId, in.RefundNo);
            if (sale.AfterSale.OrderId != o.OrderId) throw xerror::NO_DATA;
            finished = sale.AfterSale.Status == service::mall::kAfterSaleFinished;
        } catch (const std::exception& e) {
            utility::Error("退款回调获取售后单错误: order_id=" + in.OrderId + " refund_no=" + in.RefundNo +
                           " " + e.what());
            if (!NotFound(e)) throw;
            return;
        }
        // Applied already (the order may have gone on since: shipped, or another refund asked).
        if (finished || o.Status == orderdomain::ORDER_REFUNDED) return;
        if (o.Status != orderdomain::ORDER_REFUNDING) throw xerror::WRONG_ORDER_STATUS;
        if (CompleteRefund(ctx, order, *member, in.RefundNo, refunded, orderdomain::ORDER_REFUNDING)) return;
    }
    throw xerror::WRONG_ORDER_STATUS;
}

}  // namespace notify
