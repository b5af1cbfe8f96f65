// "order_flow": a freshly paid order carried through fulfilment: the courier's waybill, the
// parcel waybill, the customs payment declaration and the push to the sourcing platform.
//
// Messages arrive at least once and may reach two listeners at the same time, so one run per
// order holds the order's lock ("orderflowlock_" + id, renewed while the run goes on) and reads
// the order row again under it: only an order still waiting for shipment is worked on. A
// message whose order is being worked on elsewhere is left unacknowledged and comes back.
#include "app/domain/orderdomain/orderflow.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/dao/mall_after_sales.h"
#include "app/dao/mall_push_order_logs.h"
#include "app/dao/mall_shops.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/transportdomain/dovra/dovra.h"
#include "app/logic/admin/yto/yto.h"
#include "app/model/entity/mall_shops.h"
#include "app/service/admin/international_waybill.h"
#include "app/service/admin/order.h"
#include "app/service/mall/order.h"
#include "app/service/redisservice/lease.h"
#include "app/service/redisservice/redisservice.h"
#include "boot/worker/worker.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace worker {
namespace {

constexpr int64_t kRunLockTtl = 30;  // seconds, renewed every third of it

// The legacy payment service's reply to a declaration.
struct CustomsReply {
    int64_t Code = 0;
    std::string Message;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &CustomsReply::Code},
        rec::Field{"message", &CustomsReply::Message},
    };
};

// The order's lock for one run, renewed in the background until the run ends.
class RunLock : public redisservice::Lease {
public:
    explicit RunLock(const std::string& orderId)
        : Lease(redisservice::NewRedisService(), "orderflowlock_" + orderId, kRunLockTtl) {}
};

// A lapsed lock stops the run before its next step; the message comes back.
void StillHeld(RunLock& lock, const std::string& orderId) {
    if (!lock.Held()) throw std::runtime_error("the order-flow lock of " + orderId + " lapsed");
}

void customsPaymentDeclare(model::Context& ctx, const entity::MallOrder& order) {
    auto shop =
        dao::MallShops.Ctx(ctx).Where(dao::MallShops.Columns().ShopId, order.ShopId).One<entity::MallShops>();
    dao::PaymentSetter setter;
    if (!shop.PaymentSetter.empty()) {
        if (auto r = rec::FromJsonText(shop.PaymentSetter, setter); !r) throw std::runtime_error(r.error);
    }
    if (setter.MerchantId == 0) throw std::runtime_error("商户号配置不存在");
    CustomsReply reply;
    dovra::DoRequest(ctx, cfgutil::Get("dOvra.customs_url"),
                     {{"merchant_id", std::to_string(setter.MerchantId)},
                      {"action_type", "ADD"},
                      {"order_id", order.OrderId},
                      {"customs", "GUANGZHOU_ZS"},
                      {"cert_id", order.IdNumber},
                      {"cert_name", order.IdName}},
                     &reply);
    utility::Info("customsPaymentDeclare " + rec::ToJson(reply).dump());
}

// Whether the order, now with after-sale records, was pushed to the sourcing platform before.
bool PushedBefore(model::Context& ctx, const std::string& orderId) {
    const auto& sales = dao::MallAfterSales.Columns();
    if (dao::MallAfterSales.Ctx(ctx).Where(sales.OrderId, orderId).Count() == 0) return false;
    const auto& c = dao::MallPushOrderLogs.Columns();
    return dao::MallPushOrderLogs.Ctx(ctx)
               .Where(c.OrderId, orderId)
               .Where(c.Type, std::string("push"))
               .Where(c.Status, 0)
               .Count() > 0;
}

void pushOrder(model::Context& ctx, const orderdomain::OrderFlow& msg) {
    if (msg.Status != orderdomain::ORDER_WAIT_SHIP) return;
    const std::string& id = msg.OrderId;
    if (id.empty()) {
        utility::Info("order_flow: a message without an order id was dropped");
        return;
    }
    RunLock lock(id);  // LOCK_IN_USE: another run has the order; the message comes back
    entity::MallOrder order;
    try {
        order = service::admin::Order().GetByOrderId(ctx, id);
    } catch (const std::exception& e) {
        utility::Error("查询订单信息失败:" + id + " " + e.what());
        return;
    }
    if (order.Status != orderdomain::ORDER_WAIT_SHIP) {
        utility::Info("order_flow: the order " + id + " is " + order.Status + " now, nothing to fulfil");
        return;
    }
    if (order.PayWayId != 1) return;
    // Back from an after-sale (closed, or part of it refunded): fulfilment already had the order.
    if (PushedBefore(ctx, id)) {
        utility::Info("order_flow: the order " + id + " is back from an after-sale and was pushed before");
        return;
    }

    std::string number;
    try {
        number = yto::ReqConfig{}.GetLogisticsNo(ctx, id);
    } catch (const std::exception& e) {
        utility::Info("获取运单号失败:" + id + " " + e.what());
        return;
    }
    utility::Info("获取运单号 " + number);
    StillHeld(lock, id);

    try {
        service::admin::InternationalWaybill().GetWaybill(ctx, id);
    } catch (const std::exception& e) {
        utility::Error("获取服务单号失败:" + id + " " + e.what());
        return;
    }
    StillHeld(lock, id);

    try {
        customsPaymentDeclare(ctx, order);
    } catch (const std::exception& e) {
        utility::Error("支付单推送失败:" + id + " " + e.what());
    }
    StillHeld(lock, id);

    try {
        service::mall::Order().PushOrder(ctx, id);
    } catch (const std::exception& e) {
        utility::Error("订单推送失败:" + id + " " + e.what());
    }
}

}  // namespace

void OrderFlowWorker(model::Context& ctx, const std::string& body) {
    orderdomain::OrderFlow msg;
    rec::Json j = rec::Json::parse(body, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("the order_flow message is not a JSON object");
    if (auto r = rec::Decode(j, msg, rec::DecodeOptions{false}); !r) throw std::runtime_error(r.error);
    pushOrder(ctx, msg);
}

}  // namespace worker
