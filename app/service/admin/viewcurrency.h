// The storefront's currencies: the "view" list of the platform setting "currency".
#pragma once

#include <string>

#include "app/model/context.h"

namespace service::admin {

// `currency` when it is one of the view currencies of the "currency" setting; otherwise
// QUOTE_CURRENCY_WRONG with the currencies offered after its key ("QUOTE_CURRENCY_WRONG:: USD,
// EUR"); SUPPORTED_CURRENCY_NO_SET when the setting cannot be read (SERVICE_BUSY when the
// database is away).
const std::string& RequireViewCurrency(model::Context& ctx, const std::string& currency);

}  // namespace service::admin
