#include "app/logic/api/push_order_log/push_order_log.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/dao/mall_order.h"
#include "app/dao/mall_push_order_logs.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/logic/admin/qynapi/qynapi.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_push_order_logs.h"
#include "app/service/mall/cargo_insurance.h"
#include "db/error.h"
#include "utility/base64.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::api {
namespace {

namespace qyn = logic::admin::qynapi;

constexpr const char* kReceive = "receive";

struct ExamineReceipt {
    std::string businessNo, orderNo, status, msgInfo;
    static constexpr auto fields = std::tuple{
        rec::Field{"businessNo", &ExamineReceipt::businessNo},
        rec::Field{"orderNo", &ExamineReceipt::orderNo},
        rec::Field{"status", &ExamineReceipt::status},
        rec::Field{"msgInfo", &ExamineReceipt::msgInfo},
    };
};

struct ShipReceipt {
    std::string businessNo, commitTime, logisticsName, logisticsNo, orderNo;
    static constexpr auto fields = std::tuple{
        rec::Field{"businessNo", &ShipReceipt::businessNo},
        rec::Field{"commitTime", &ShipReceipt::commitTime},
        rec::Field{"logisticsName", &ShipReceipt::logisticsName},
        rec::Field{"logisticsNo", &ShipReceipt::logisticsNo},
        rec::Field{"orderNo", &ShipReceipt::orderNo},
    };
};

// The receipt inside the posted data; not Base64, not JSON or not the receipt: a plain error.
template <class R>
R Receipt(const std::string& data) {
    R receipt;
    if (auto decoded = rec::Decode(qyn::PostedRecord(data), receipt); !decoded)
        throw std::runtime_error(decoded.error);
    return receipt;
}

// The signer's order of that order_id; none, or another shop's, answers as a wrong sign.
entity::MallOrder OrderOfShop(model::Context& ctx, const std::string& orderId, int64_t shopId) {
    const auto& c = dao::MallOrder.Columns();
    auto order = db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(c.OrderId, orderId)
            .OrderDesc(c.CreateTime)
            .OrderDesc(c.Id)
            .First<entity::MallOrder>();
    });
    if (!order || order->ShopId != shopId) qyn::NotAuthorized();
    return *order;
}

// The same shipment again: the order already waits for receipt with that waybill.
bool Shipped(const entity::MallOrder& order, const ShipReceipt& r) {
    return order.Status == orderdomain::ORDER_WAIT_RECEIPT && order.ShipmentId == r.logisticsNo;
}

// The cargo insurance of the shipped order; its outcome goes to the log only.
void Insure(model::Context& ctx, const std::string& orderId) {
    if (!service::mall::HasCargoInsurance()) {
        utility::Error("ReceiveOrderShip: no cargo insurance is registered; order " + orderId +
                       " is not insured");
        return;
    }
    try {
        service::mall::CargoInsurance().Insured(ctx, orderId);
    } catch (const std::exception& e) {
        utility::Error("ReceiveOrderShip: the cargo insurance of order " + orderId + " failed: " + e.what());
    }
}

}  // namespace

void sPushOrderLog::ReceiveExamineLog(model::Context& ctx, const std::string& data, const std::string& time,
                                      const std::string& sign) {
    auto r = Receipt<ExamineReceipt>(data);
    auto signer = qyn::CheckSigner(ctx, r.businessNo, time, data, sign);
    OrderOfShop(ctx, r.orderNo, signer.ShopId);
    // The platform's "4" (declared) is the log's 2 (declaration succeeded); other values as sent.
    const std::string& mapped = r.status == "4" ? std::string("2") : r.status;
    int status = 0;
    auto [end, ec] = std::from_chars(mapped.data(), mapped.data() + mapped.size(), status);
    if (mapped.empty() || ec != std::errc() || end != mapped.data() + mapped.size())
        throw xerror::PlainError("申报状态无效: %s", {r.status});

    const std::string receipt = rec::ToJson(r).dump();
    const auto& c = dao::MallPushOrderLogs.Columns();
    db::Mapped([&] {
        auto row = dao::MallPushOrderLogs.Ctx(ctx)
                       .Where(c.OrderId, r.orderNo)
                       .Where(c.Type, kReceive)
                       .Where(c.Status, status)
                       .OrderAsc(c.Id)
                       .First<entity::MallPushOrderLogs>();
        // The same receipt again (a replay, or the platform's retry of one that was stored)
        // leaves the row as the first one wrote it.
        if (row && row->ReceiveData == receipt && row->Status == status) return;
        const auto now = utility::DateTime::Now();
        if (row) {
            dao::MallPushOrderLogs.Ctx(ctx)
                .Where(c.Id, row->Id)
                .Update(db::Data{{c.ReceiveData, receipt}, {c.Status, status}, {c.CreateTime, now}});
            return;
        }
        dao::MallPushOrderLogs.Ctx(ctx).Insert(db::Data{{c.OrderId, r.orderNo},
                                                        {c.Type, kReceive},
                                                        {c.ReceiveData, receipt},
                                                        {c.Status, status},
                                                        {c.CreateTime, now}});
    });
}

bool sPushOrderLog::ReceiveOrderShip(model::Context& ctx, const std::string& data, const std::string& time,
                                     const std::string& sign) {
    auto r = Receipt<ShipReceipt>(data);
    auto signer = qyn::CheckSigner(ctx, r.businessNo, time, data, sign);
    auto order = OrderOfShop(ctx, r.orderNo, signer.ShopId);
    if (Shipped(order, r)) return false;
    if (order.Status != orderdomain::ORDER_WAIT_SHIP) throw xerror::WRONG_ORDER_STATUS;

    const std::string received = utility::Base64Decode(data).value_or("");
    const auto& o = dao::MallOrder.Columns();
    const auto& c = dao::MallPushOrderLogs.Columns();
    try {
        // The status step and its log row commit together; the order-flow message leaves after.
        dao::MallOrder.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            auto fsm = orderdomain::NewFsm(tx, r.orderNo, orderdomain::ORDER_WAIT_RECEIPT,
                                           orderdomain::ORDER_WAIT_SHIP, signer.ShopId);
            fsm->Set(o.LogisticsName, r.logisticsName)
                .Set(o.ShipmentId, r.logisticsNo)
                .Set(o.ShipTime, timeutil::NowUTC());
            fsm->Call();
            db::Mapped([&] {
                dao::MallPushOrderLogs.Ctx(tx).Insert(db::Data{{c.OrderId, r.orderNo},
                                                               {c.Type, kReceive},
                                                               {c.PushData, ""},
                                                               {c.ReceiveData, received},
                                                               {c.Status, 2},
                                                               {c.CreateTime, utility::DateTime::Now()}});
            });
        });
    } catch (const xerror::Error& e) {
        // Another receipt moved the order between the read and the step: a repeat of this one
        // is done; any other move stays a wrong status.
        if (e == xerror::WRONG_ORDER_STATUS && Shipped(OrderOfShop(ctx, r.orderNo, signer.ShopId), r))
            return false;
        throw;
    }
    Insure(ctx, r.orderNo);
    return true;
}

}  // namespace logic::api
