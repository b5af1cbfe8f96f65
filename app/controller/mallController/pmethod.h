// The pay ways of a prepay, for the storefront's payment page (public: no login needed).
#pragma once

#include "app/form/mallForm/pmethod.h"
#include "app/model/context.h"

namespace mallController {

struct cPaymentMethod {
    // The gateway's pay ways for the prepay's payment currency and, when the prepay asks for the
    // payer's identity document, its first order's country; that order's identity name and
    // number only for a storefront token of the prepay's member. 3012 for a prepay not usable
    // in the request's shop, 3011 when the identity check is on and the prepay's details cannot
    // be read, "payment application not set"; the gateway's failures unchanged.
    mallForm::PaymentMethodGetRes Get(model::Context& ctx, const mallForm::PaymentMethodGetReq& req);
};

}  // namespace mallController
