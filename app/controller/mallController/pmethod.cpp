/*
 * Resolves the prepay for the request's shop first, then loads its first order if an identity
 * check is on, asks the gateway for pay ways and maps them to the reply. The prepay result steers
 * the rest: its currency goes into the gateway query and its identity flag decides whether an
 * order is read.
 */
#include "app/controller/mallController/pmethod.h"

#include <stdexcept>

#include "app/controller/mallController/base.h"
#include "app/domain/orderdomain/paying/paying.h"
#include "app/domain/orderdomain/payment/payment.h"
#include "app/service/mall/order.h"
#include "app/service/mall/prepay.h"
#include "xerror/xerror.h"

namespace mallController {

mallForm::PaymentMethodGetRes cPaymentMethod::Get(model::Context& ctx,
                                                  const mallForm::PaymentMethodGetReq& req) {
    const dao::PreorderResult cred = paying::UsablePrepay(ctx, GetShopId(ctx), req.prepay_id);
    entity::MallOrder first;
    // With the flag off no order is read, and first keeps its default values, whose Country is
    // what the gateway query then carries.
    if (cred.HasIdentityCheck) {
        dao::PrepayList prepay;
        try {
            prepay = service::mall::Prepay().GetPrepayDetailsByPrepayId(ctx, req.prepay_id);
        } catch (const std::exception&) {
            // Whatever made the read fail, a database error included, ends in this one answer.
            throw xerror::INVALID_PREVIEW_CREDENTIAL;
        }
        if (prepay.Details.empty()) throw xerror::INVALID_PREVIEW_CREDENTIAL;
        first = service::mall::Order()
                    .GetByOrderId(ctx, cred.MemberId, prepay.Details.front().DetailId)
                    .MallOrder;
    }
    const adminForm::SysPayConfig settings = payment::PaySettings(ctx);
    if (settings.AppId.empty() || settings.AppSecret.empty())
        throw std::runtime_error("payment application not set");
    corvel::Client client = payment::GatewayClient(ctx, settings);
    corvel::model::GetPayWaysReq ask;
    ask.Currency = cred.TransCurrency;
    ask.CustomsCountry = first.Country;
    const corvel::model::GetPayWaysRes ways = client.GetPayWays(ask);

    mallForm::PaymentMethodGetRes res;
    for (const auto& w : ways.Data.List)
        res.list.push_back({std::to_string(w.PayWayId), w.Logo, w.Description});
    res.has_identity = cred.HasIdentityCheck;
    // The flag above goes to every caller, but the name and number only when the token's user id
    // equals the prepay's member.
    if (cred.HasIdentityCheck && TokenUserId(ctx) == cred.MemberId) {
        res.id_name = first.IdName;
        res.id_number = first.IdNumber;
    }
    return res;
}

}  // namespace mallController
