// The console's currencies: which currencies prices may be quoted in and payments made in, and
// the caller's shop's quote currency and exchange rates.
#pragma once

#include "app/form/adminForm/pmethod.h"
#include "app/model/context.h"

namespace adminController {

struct cPMethod {
    // The view currencies of the "currency" setting and the currencies of the payment methods
    // (NO_DATA when there is no payment method).
    adminForm::PMethodCurrencyGetRes CurrencyGet(model::Context& ctx,
                                                 const adminForm::PMethodCurrencyGetReq& req);
    // The first setting stores the quote currency and its rates; a later one keeps the quote
    // currency and the stored order, changes the rates named and appends new currencies in
    // request order. Only payment currencies are kept; the quote currency's own 1.0 comes last.
    adminForm::PMethodCurrencyRatesSetRes CurrencyRatesSet(model::Context& ctx,
                                                           const adminForm::PMethodCurrencyRatesSetReq& req);
};

}  // namespace adminController
