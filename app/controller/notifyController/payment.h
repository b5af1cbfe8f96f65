// The payment gateway's notifications (/notify, no login): each is signed (see
// app/domain/orderdomain/notify/sign.h) and answered with the bare body "SUCCESS" once taken;
// an unsigned one is refused with HTTP 401 and code 61 before anything is read.
#pragma once

#include "app/form/notifyForm/payment.h"
#include "app/model/context.h"

namespace notifyController {

struct cPayment {
    void PaymentNotify(model::Context& ctx, const notifyForm::PaymentNotifyReq& req);
    void RefundNotify(model::Context& ctx, const notifyForm::RefundNotifyReq& req);
};

}  // namespace notifyController
