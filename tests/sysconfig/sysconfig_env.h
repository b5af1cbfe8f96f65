// Shared pieces of the configuration-record, dictionary and dashboard tests: one scratch
// database with the system's schema, a server on a kernel-chosen port with the console group,
// and console tokens for any identity. The group "/probe" serves the same controllers behind
// AdminAuth only, so that callers of role 2 reach the handlers before the permission chain
// knows their menus.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/env.h"
#include "tests/support/http_client.h"

namespace sysconfigtest {

using Json = nlohmann::json;

const testsupport::ScratchDb& Db();
// Configures, registers the services and starts the server (once).
void Start();
// A recorded console token of an account.
std::string Token(int64_t id, int64_t shopId, int64_t role);

// One request with the token; a body is sent as JSON.
httptest::Reply Raw(const std::string& method, const std::string& target, const std::string& token,
                    const std::string& jsonBody = "");
// The same, the reply parsed as the envelope.
Json Call(const std::string& method, const std::string& target, const std::string& token,
          const std::string& jsonBody = "");
// A single value of a query, as text ("" for NULL).
std::string QueryOne(const std::string& sql);

}  // namespace sysconfigtest
