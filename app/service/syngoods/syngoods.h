// The product import run: the shop's connection rows are read back through the console API,
// each known platform's source yields its goods, and the store side writes them through the
// console API with the token of the merchant who started the import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/model/context.h"

namespace syngoods {

// Keeps the merchant's Authorization value in Redis for `ttlSeconds` (at least 1) under a
// fresh random reference and answers the reference: queue messages carry it, never the token.
std::string KeepToken(const std::string& token, int64_t ttlSeconds);
// The token behind a reference; none when unknown or expired.
std::optional<std::string> TokenOf(const std::string& ref);
void ForgetToken(const std::string& ref);

// One run for the shop, with the token reference of the message; the reference is forgotten
// when the run ends. Failures are logged and end the run; nothing is answered.
void SynMain(model::Context& ctx, int64_t shopId, const std::string& tokenRef);

}  // namespace syngoods
