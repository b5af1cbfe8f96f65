// The e-mail codes of the merchant self-registration, kept in Redis for 600 s:
//   "verify_email_admin_" + code          -> the address it was sent to
//   "verify_email_admin_addr_" + address  -> the address's current code
//   "verify_email_admin_tries_" + address -> wrong tries against the current code
// A code belongs to one address; a new code for an address replaces its old one; the fifth
// wrong try voids it; a registration uses it up. Codes are never logged.
#pragma once

#include <string>
#include <string_view>

#include "app/model/context.h"

namespace logic::admin {

// The address a code was sent to; NO_CACHE when the code is unknown, expired or used.
std::string GetEmailByCode(model::Context& ctx, std::string_view code);

// A fresh code of 6 decimal digits (CSPRNG) stored for the address, replacing its old one.
std::string NewEmailCode(std::string_view address);

// Checks that the code is the one sent to the address: NO_CACHE for an unknown code,
// EMAIL_CODE_ERROR for a code of another address. Either counts as a wrong try.
void CheckEmailCode(model::Context& ctx, std::string_view address, std::string_view code);

// Uses the code up; NO_CACHE when it is gone already (used by a concurrent registration).
void UseEmailCode(std::string_view address, std::string_view code);

}  // namespace logic::admin
