/*
 * Turns one after-sale into a refund order and hands it to the payment gateway. NewProvider loads
 * the pay settings and takes over both rows, Prepare checks them and builds req_, and Send
 * delivers that stored request. Send works in two stages, so that a failure can be told apart by
 * whether the gateway may already have acted on the refund.
 */
#include "app/domain/orderdomain/refund/refund.h"

#include <stdexcept>
#include <utility>

#include "app/domain/orderdomain/payment/payment.h"
#include "app/service/mall/prepay.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace refund {

Provider NewProvider(dao::AfterSales afterSale, entity::MallShops shop) {
    Provider p;
    p.settings_ = payment::PaySettings(p.ctx_);
    p.afterSale_ = std::move(afterSale);
    p.shop_ = std::move(shop);
    return p;
}

void Provider::Prepare() {
    const std::string domain = cfgutil::Get("server.domain");
    if (domain.empty()) throw std::runtime_error("server.domain is not set");
    const auto& sale = afterSale_.AfterSale;
    const auto amount = money::Decimal::FromDouble(sale.RefundAmt);
    if (amount.IsNegative() || amount.IsZero()) throw std::runtime_error("the refund amount must be above 0");
    entity::MallPrepayDetails detail;
    try {
        detail = service::mall::Prepay().GetPrepayDetailsByDetailID(ctx_, sale.OrderId);
    } catch (const std::exception&) {
        // Whatever made the lookup fail, the caller sees this one code; the cause's text is
        // dropped.
        throw xerror::INVALID_PREPAY_CREDENTIAL;
    }
    corvel::model::RefundReq req;
    req.CorvelMchId = payment::ShopMerchantId(shop_, settings_);
    req.OrderNo = detail.SubSerialId;
    req.RefundNo = sale.AfterSaleId;
    req.RefundAmount = payment::AmountText(sale.RefundAmt);
    req.Reason = sale.Reason;
    req.CallbackUrl = domain + "/notify/refunded";
    if (settings_.AppId.empty() || settings_.AppSecret.empty())
        throw std::runtime_error("access_token is must for DialSettings");
    // Set last, after every check: when a first Prepare throws, prepared_ stays false and a later
    // Send runs the checks again.
    req_ = std::move(req);
    prepared_ = true;
}

void Provider::Send() {
    if (!prepared_) Prepare();
    corvel::Client client = payment::GatewayClient(ctx_, settings_);
    try {
        client.Authorize();  // no refund has been asked for yet
    } catch (const std::exception& e) {
        throw Declined(e.what());
    }
    // Unlike the catch above, this must not widen to std::exception: a time-out would then pass
    // for Declined, and a caller could refund twice.
    try {
        client.Refund(req_);
    } catch (const corvel::Refusal& e) {
        throw Declined(e.what());
    } catch (const httpclient::NotSentError& e) {
        throw Declined(e.what());
    }
}

}  // namespace refund
