// The payment provider: one gateway payment for one payment attempt of a prepay (a master order
// of one sub-order per shop order), and the payment forms the storefront shows from its answer.
//
//   auto p = payment::NewProvider(persistence, scene, payWayId);   // scene.SceneType "NATIVE"
//   payment::Result r = p.Payment();
//
// Every payment builds a new gateway client (a token exchange, then the payment) with a 5 s
// time-out. The gateway posts the paid notification to `server.domain` + "/notify/paid".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/dao/persistence.h"
#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"
#include "app/service/corvel/corvel.h"
#include "utility/datetime.h"

namespace payment {

using SceneInfo = corvel::model::SceneInfo;

// What the payer is shown; each form is left out when the gateway offers none.
struct Result {
    std::optional<corvel::model::H5Result> H5;
    std::optional<corvel::model::NativeResult> Native;
    std::optional<corvel::model::JSAPIResult> Jsapi;
    static constexpr auto fields = std::tuple{
        rec::Field{"h5", &Result::H5}.OmitEmpty(),
        rec::Field{"native", &Result::Native}.OmitEmpty(),
        rec::Field{"jsapi", &Result::Jsapi}.OmitEmpty(),
    };
};

// The longest life of a gateway payment order.
inline constexpr int64_t kMaxExpiresInSeconds = 7200;

class Provider {
public:
    // Places the payment. "server.domain not set"; INVALID_PREPAY_CREDENTIAL (nothing sent) when
    // the prepay's pay window is over; SHOP_DOES_NOT_EXIST, PAYMENT_SETTER_WRONG for an order's
    // shop; the gateway client's failures unchanged.
    Result Payment();

private:
    friend Provider NewProvider(dao::OrderPersistence, SceneInfo, uint64_t);
    Provider() = default;

    model::Context ctx_ = model::Context::Background();
    dao::OrderPersistence persistence_;
    uint64_t payWayId_ = 0;
    SceneInfo sceneInfo_;
    adminForm::SysPayConfig settings_;
};

// Reads the "pay" settings (their failure is thrown); "payment application not set" when the
// application id or secret is empty. The pay window of the persistence's prepay is measured
// against the process's clock (timeutil::NowUTC).
Provider NewProvider(dao::OrderPersistence persistence, SceneInfo sceneInfo, uint64_t payWayId);

// The payment forms of a gateway reply.
Result handlePaymentRes(const corvel::model::PaymentRes& res);

// ---- shared with the refund provider -----------------------------------------------------

// The "pay" settings; their read failure is thrown as a plain error.
adminForm::SysPayConfig PaySettings(model::Context& ctx);
// A gateway client with a 5 s time-out, `pay.gatewayUrl` and the application's credentials.
corvel::Client GatewayClient(const model::Context& ctx, const adminForm::SysPayConfig& settings);
// The shop's merchant id at the gateway: `merchant_id` of its payment settings, else the pay
// settings' `corvel_mch_id` (0 when not a number). PAYMENT_SETTER_WRONG when the shop's payment
// settings do not decode.
uint64_t ShopMerchantId(const entity::MallShops& shop, const adminForm::SysPayConfig& settings);
// An amount as its shortest decimal text: 12.5, 100, 19.99.
std::string AmountText(double amount);

}  // namespace payment
