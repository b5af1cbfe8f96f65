// One-time verification codes in Redis and the rate limit of the requests that send them.
//
// Address-keyed codes (the storefront's registration codes), for 600 s:
//   prefix + address          -> the address's current code (4 decimal digits, CSPRNG)
//   "vcode_prev_" + prefix + address  -> the code of the request before, for the rest of its life
//   "vcode_tries_" + prefix + address -> wrong tries against them
// The codes of an address's last two requests are valid; the fifth wrong try voids both; the
// registration that uses one deletes it. Codes are never logged.
//
// Sending limit (codes and mailed links alike):
//   "vcode_wait_" + channel + "_" + address -> one request per channel and address in 60 s
//   "vcode_client_" + client address        -> ten requests per client address in an hour
#pragma once

#include <string>
#include <string_view>

#include "xerror/xerror.h"

namespace vcode {

inline constexpr int64_t kCodeTtl = 600;
inline constexpr int64_t kMaxWrongTries = 5;
inline constexpr int kDigits = 4;
inline constexpr int64_t kResendWait = 60;
inline constexpr int64_t kClientWindow = 3600;
inline constexpr int64_t kClientRequests = 10;

// n decimal digits from the operating system's cryptographic source, each digit uniform.
std::string RandomDigits(int n);

// Deletes the (prefixed) key only while it holds the value; answers whether it did.
bool DeleteIf(const std::string& key, std::string_view value);

// A fresh code stored under prefix + address for kCodeTtl seconds; the address's code before
// stays valid for the rest of its lifetime, one older is gone; the wrong tries start again.
std::string Issue(std::string_view prefix, std::string_view address);

// Checks the code against the address's two: CODE_EXPIRE_ERROR when the address has none
// (never issued, expired, used or voided), `wrong` when it differs (a wrong try; the fifth
// voids the code).
void Check(std::string_view prefix, std::string_view address, std::string_view code,
           const xerror::Error& wrong);

// Deletes the address's code while it is still that code, with its wrong tries.
void Use(std::string_view prefix, std::string_view address, std::string_view code);

// Counts a sending request of the channel ("email", "phone", "reset", "verify") for the address
// from the client address: CLICK_SPEED_TOO_FAST_ERR when the channel and address had one
// within kResendWait seconds, or when the client address has made kClientRequests within
// kClientWindow seconds. An empty client address (no request) counts only per address.
void Throttle(std::string_view channel, std::string_view address, std::string_view clientIp);

}  // namespace vcode
