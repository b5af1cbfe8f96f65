// Shops A and B with their merchants over a real server on a free port, a scratch database and
// a Redis key prefix of the suite's own; host names resolve through a table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/http/server.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"

namespace shoptest {

using Json = nlohmann::ordered_json;

inline constexpr int64_t kShopA = 101;
inline constexpr int64_t kShopB = 202;
inline constexpr const char* kMainDomain = "shop.test";

// The only names the suite's resolver knows.
bool TableResolve(const std::string& host);

class Shops : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A fresh test configuration with this `server.mainDomain` (empty: none), extraYaml_ and any
    // further top-level blocks in `extra` (YAML).
    static void Configure(const std::string& mainDomain, const std::string& extra = "");
    // A console call as the merchant of the shop; answers the envelope.
    static Json Admin(int64_t shopId, const std::string& path, const Json& body);
    // A console token of account `id` (staff sub-account `subId` when above 0) working in the
    // shop; role 1 passes the menu check, which these tests do not exercise.
    static std::string TokenFor(int64_t id, int64_t shopId, int64_t subId = 0);
    // A console request with that token; the whole reply.
    static httptest::Reply Send(const std::string& token, const std::string& method, const std::string& target,
                                const std::string& body = "{}");
    // A storefront call with that Cookie header (none when empty); the HTTP status to *status.
    static Json Mall(const std::string& path, const std::string& cookie, int* status = nullptr);
    static Json Mall(const std::string& path, const std::string& cookie, const Json& body, int* status = nullptr);
    // The message bodies on the stream of a queue topic ("mall" + topic), and its removal.
    static std::vector<Json> Stream(const std::string& topic);
    static void ClearStream(const std::string& topic);
    // First column of every row, as text.
    static std::vector<std::string> Column(const std::string& sql);
    static std::string One(const std::string& sql);

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
    static inline std::string tokenA_, tokenB_;
    // Further settings of every configuration the suite writes.
    static inline std::string extraYaml_;
    // Further lines of its `server` block (each indented by two spaces).
    static inline std::string extraServerYaml_;
};

}  // namespace shoptest
