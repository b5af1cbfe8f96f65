// The console's recharge: the caller's shop asks the store-service platform for a payment QR
// code and gets it as a page of its own.
#pragma once

#include "app/form/adminForm/recharge.h"
#include "app/model/context.h"

namespace adminController {

struct cRecharge {
    // The amount, rounded to cents, goes to the platform; its QR code (base64 JPEG) comes back
    // as an HTML page written as the reply (no envelope). Failures answer as envelopes.
    void Index(model::Context& ctx, const adminForm::RechargeReq& req);
};

// The page that shows the QR code; `qrBase64` must be base64 text.
std::string RechargePage(const std::string& qrBase64);

}  // namespace adminController
