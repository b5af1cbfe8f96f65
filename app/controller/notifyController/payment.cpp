/*
 * Takes payment and refund notifications in the same three steps: check the signature, hand the
 * fields to the order domain, acknowledge. The order matters, because the acknowledgement is
 * reached only when the domain call returns; an exception there means SUCCESS is not written.
 */
#include "app/controller/notifyController/payment.h"

#include <ctime>

#include "app/com/response.h"
#include "app/domain/orderdomain/notify/notify.h"
#include "app/domain/orderdomain/notify/sign.h"
#include "app/domain/orderdomain/payment/payment.h"
#include "internal/http/request.h"
#include "utility/logger.h"

namespace notifyController {
namespace {

// Ends the request with 401 / 61 unless the notification carries the gateway's signature.
void CheckSender(model::Context& ctx) {
    http::Request& r = *ctx.Request;
    const std::string secret = payment::PaySettings(ctx).AppSecret;
    // The signature is checked over the request body as received, not the parsed form, together
    // with the current Unix time in seconds.
    if (notify::Verify(secret, r.Header(notify::kTimestampHeader), r.Header(notify::kSignatureHeader),
                       r.Body(), static_cast<int64_t>(std::time(nullptr))))
        return;
    utility::Error("payment notification refused: bad or missing signature, path " + std::string(r.Path()));
    r.Reply().SetStatus(401);
    response::EndRequest(ctx, 61, "Not Authorized");
}

// Clears what is already buffered so the body is exactly SUCCESS, then leaves by exception, so
// nothing after the call runs.
[[noreturn]] void Acknowledge(model::Context& ctx) {
    http::Response& reply = ctx.Request->Reply();
    reply.ClearBuffer();
    reply.SetHeader("Content-Type", "application/json");
    reply.Write("SUCCESS");
    throw http::RequestEnded();
}

}  // namespace

void cPayment::PaymentNotify(model::Context& ctx, const notifyForm::PaymentNotifyReq& req) {
    CheckSender(ctx);
    notify::Paid(ctx, {req.order_id, req.transaction_id, req.attach, req.paid_time});
    Acknowledge(ctx);
}

void cPayment::RefundNotify(model::Context& ctx, const notifyForm::RefundNotifyReq& req) {
    CheckSender(ctx);
    notify::Refunded(ctx, {req.order_id, req.attach, req.refund_no, req.refunded_time});
    Acknowledge(ctx);
}

}  // namespace notifyController
