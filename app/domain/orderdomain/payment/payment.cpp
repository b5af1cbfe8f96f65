/*
 * Builds one gateway payment from a payment record and passes on the forms the gateway answers
 * with. NewProvider loads the pay settings and takes over the record; Payment then checks the
 * domain, pay window and amounts before it creates a client, so a record failing these checks
 * causes no gateway traffic. Each shop order becomes a sub-order with its own merchant id, under
 * one master order that carries the total. The record must arrive with the attempt's serials
 * already in its id fields, because they are sent as they stand.
 */
#include "app/domain/orderdomain/payment/payment.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "app/dao/mall_shops.h"
#include "app/service/admin/config.h"
#include "app/service/admin/shop.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/money/decimal.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace payment {
namespace {

// The first `n` characters (code points) of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t n) {
    size_t pos = 0, count = 0;
    while (pos < text.size() && count < n) {
        // Steps over one lead byte, then over its continuation bytes (those of the form 10xxxxxx),
        // so the cut falls between characters. For "é1" with n = 1, pos goes from 0 to 2 and both
        // bytes of "é" are kept.
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
        ++count;
    }
    return text.substr(0, pos);
}

}  // namespace

adminForm::SysPayConfig PaySettings(model::Context& ctx) {
    auto s = service::admin::Config().Pay(ctx);
    if (!s.ok()) throw std::runtime_error(s.error);
    // Settings that read without an error but hold no value become a default SysPayConfig, so
    // callers have to check the fields they need, as NewProvider does.
    return s.value.value_or(adminForm::SysPayConfig{});
}

corvel::Client GatewayClient(const model::Context& ctx, const adminForm::SysPayConfig& settings) {
    return corvel::NewClient(ctx, {corvel::WithHTTPClient(corvel::NewHTTPClient(std::chrono::seconds(5))),
                                   corvel::WithURL(cfgutil::Get("pay.gatewayUrl")),
                                   corvel::WithInstantAuth(settings.AppId, settings.AppSecret)});
}

uint64_t ShopMerchantId(const entity::MallShops& shop, const adminForm::SysPayConfig& settings) {
    if (!shop.PaymentSetter.empty()) {
        dao::PaymentSetter setter;
        rec::Json j = rec::Json::parse(shop.PaymentSetter, nullptr, false);
        // Text that is present but is not a JSON object, such as "[]", is an error and does not
        // fall back to the pay settings' merchant id.
        if (!j.is_object() || !rec::Decode(j, setter, rec::DecodeOptions{false}))
            throw xerror::PAYMENT_SETTER_WRONG;
        // A merchant id of 0 counts as not set and falls through to the common one below.
        if (setter.MerchantId != 0) return setter.MerchantId;
    }
    const std::string& digits = settings.CorvelMchId;
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole text must be a number: "123x", an empty text and a value too large for 64 bits
    // each give 0, never a partly read id.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return id;
}

std::string AmountText(double amount) { return money::Decimal::FromDouble(amount).ToString(); }

Provider NewProvider(dao::OrderPersistence persistence, SceneInfo sceneInfo, uint64_t payWayId) {
    Provider p;
    // Uses the provider's own background context, not the request's; Payment uses the same one for
    // its shop reads and the gateway client.
    p.settings_ = PaySettings(p.ctx_);
    if (p.settings_.AppId.empty() || p.settings_.AppSecret.empty())
        throw std::runtime_error("payment application not set");
    p.persistence_ = std::move(persistence);
    p.sceneInfo_ = std::move(sceneInfo);
    p.payWayId_ = payWayId;
    return p;
}

Result Provider::Payment() {
    const std::string domain = cfgutil::Get("server.domain");
    if (domain.empty()) throw std::runtime_error("server.domain not set");
    // The gateway order lives no longer than the prepay's pay window: a payment after it would
    // land on an order that is already closed.
    const auto& end = persistence_.PrepayList.Prepay.EndTime;
    // Measured again although Pay has checked the window, since time has passed in its
    // transaction. A prepay without an end time counts as having 0 seconds left and is refused.
    const int64_t left = end ? end->unix - timeutil::NowUTC().unix : 0;
    if (left <= 0) throw xerror::INVALID_PREPAY_CREDENTIAL;
    // The gateway collects only amounts above zero.
    auto positive = [](double v) {
        const auto d = money::Decimal::FromDouble(v);
        return !d.IsNegative() && !d.IsZero();
    };
    if (!positive(persistence_.PaymentAmount)) throw xerror::CALCULATE_ORDER_AMOUNT_ERROR;
    // Every order is checked before the first shop is read, so a single zero amount stops the
    // whole payment, even when the total is above zero.
    for (const auto& order : persistence_.Orders)
        if (!positive(order.Payment)) throw xerror::CALCULATE_ORDER_AMOUNT_ERROR;

    corvel::Client client = GatewayClient(ctx_, settings_);
    // Only the first line's title is used, cut to 41 characters; with the three-character suffix
    // the description has at most 44. The master order and all sub-orders share it.
    std::string description =
        (persistence_.Items.empty() ? std::string() : FirstChars(persistence_.Items.front().Title, 41)) +
        "等商品";
    std::string attach = std::to_string(persistence_.MemberId);

    corvel::model::PaymentReq req;
    for (const auto& order : persistence_.Orders) {
        entity::MallShops shop;
        try {
            shop = service::admin::Shop().GetByShopId(ctx_, order.ShopId);
        } catch (const std::exception&) {
            xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
        }
        corvel::model::SubOrder sub;
        sub.CorvelMchId = ShopMerchantId(shop, settings_);
        // By now this is the sub serial of the attempt, not the id the order is stored under.
        sub.SubOrderNo = order.OrderId;
        sub.Description = description;
        sub.Attach = attach;
        sub.InherentAmount = AmountText(order.Payment);
        sub.AdditionalFee = "0.00";
        sub.CallbackUrl = domain + "/notify/paid";
        req.SubOrders.push_back(std::move(sub));
    }
    req.MasterOrderNo = persistence_.PrepayId;
    // The total is taken from the record and not added up again here, so whoever fills the record
    // must keep it equal to the sum of the orders' payments, in the same currency.
    req.TotalAmount = AmountText(persistence_.PaymentAmount);
    req.Attach = attach;
    req.Description = description;
    req.Currency = persistence_.TransCurrency;
    // The shorter limit wins: 900 seconds left gives 900, while 10000 is cut to 7200.
    req.ExpiresInSeconds = std::min(left, kMaxExpiresInSeconds);
    req.PayWayId = payWayId_;
    req.SceneInfo.SceneType = sceneInfo_.SceneType;
    return handlePaymentRes(client.Payment(req));
}

Result handlePaymentRes(const corvel::model::PaymentRes& res) {
    // The values are matched by position, so their order must follow the members of Result: H5,
    // Native, Jsapi.
    return Result{res.Data.H5, res.Data.Native, res.Data.Jsapi};
}

}  // namespace payment
