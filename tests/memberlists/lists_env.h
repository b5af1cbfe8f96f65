// Shops 1 and 2 (domains one.test and two.test) and members 1 ("alice"), 2 ("bob") and 3
// ("carol") over a real server on a free port, a scratch database, a Redis key prefix of the
// suite's own and the Redis-streams queue; mail goes to a loopback SMTP fake.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/http/server.h"
#include "tests/support/env.h"
#include "tests/support/mail_fakes.h"

namespace liststest {

using Json = nlohmann::ordered_json;

inline constexpr const char* kShopOne = "domain=one.test";
inline constexpr const char* kShopTwo = "domain=two.test";

class Lists : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A storefront token of the member (any id: a guest has no row).
    static std::string TokenOf(int64_t memberId);
    // A storefront POST with that token (none when empty) and Cookie header; the envelope.
    static Json Mall(const std::string& path, const Json& body, const std::string& token,
                     const std::string& cookie = kShopOne);
    // A console POST as the merchant of the shop; the envelope.
    static Json Admin(int64_t shopId, const std::string& path, const Json& body);
    // Shop 1's mail settings pointing at the fake (empty: none).
    void MailSettings(bool withMail);
    // Bans the member on the platform (shopId 0) or in a shop.
    static void Ban(int64_t memberId, int64_t shopId);
    // The message bodies on "mall" + topic, and their removal.
    static std::vector<Json> Stream(const std::string& topic);
    static void ClearStream(const std::string& topic);
    static std::vector<std::string> Column(const std::string& sql);
    static std::string One(const std::string& sql);
    // The uploads folder of the test configuration (created).
    static std::string Uploads();

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
    std::unique_ptr<testsupport::FakeSmtp> smtp_;
};

}  // namespace liststest
