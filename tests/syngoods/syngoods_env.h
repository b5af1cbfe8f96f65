// The product import against the real MariaDB, Redis (Redis-streams queue driver) and the
// system's own server on loopback as server.domain: merchant 1010 works in shop 101 (role 2,
// granted the import's console paths as API resources), merchant 2020 in shop 202. The three
// outside sources are loopback fakes reached through httpclient::SetRouting; the address
// resolver of the connection check is a table of the test's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "internal/http/server.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"

namespace syngoodstest {

using Json = nlohmann::ordered_json;

// The public addresses the resolver gives the fakes' host names; the process routing moves
// them on to the fakes.
inline constexpr const char* kQynIp = "93.184.216.34";
inline constexpr const char* kShopifyIp = "93.184.216.35";
inline constexpr int64_t kShop = 101, kOtherShop = 202;

// What the sourcing-platform fake answers: total_count (absent when none), the items of page 1
// and the itemcats of each category id.
struct QynState {
    std::optional<int> totalCount;
    Json items = Json::array();
    std::map<int64_t, Json> cats;
};

class SynGoods : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The answers of the resolver for a host, one per lookup, the last one staying; its lookups
    // count from 0 again.
    static void Answer(const std::string& host, std::vector<std::vector<std::string>> answers);
    static int Lookups(const std::string& host);

    // server.domain as given (empty: unset).
    static void SetDomain(const std::string& domain);
    static std::string Domain();

    static std::string MerchantAuth();  // "Bearer <token>" of merchant 1010 in shop 101
    static Json Admin(const std::string& path, const Json& body, const std::string& auth = MerchantAuth());
    // Triggers an import for shop 101 and answers the queued message's body.
    static std::string Trigger();
    // Runs the worker on a message body.
    static void Work(const std::string& body);

    // The log lines written since the test began, and the console paths the import called in
    // order (from its "api:" lines).
    static std::string Logs();
    // Logs and fake requests count from here on.
    static void Mark();
    static std::vector<std::string> ConsolePaths();

    static std::vector<std::string> Column(const std::string& sql);
    static std::string One(const std::string& sql);

    // The sourcing-platform fake: its requests and what it answers.
    static std::vector<testsupport::HttpExchange> QynCalls(const std::string& path);
    static inline QynState qyn_;
    static inline std::mutex qynMu_;

    // The Shopify and Amazon fakes' replies.
    static inline testsupport::HttpReply shopifyReply_;
    static inline testsupport::HttpReply amazonReply_;

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::unique_ptr<testsupport::FakeHttpServer> qynFake_, shopifyFake_, amazonFake_;
    static inline std::unique_ptr<http::Server> server_;
    static inline std::ostringstream logs_;
    static inline size_t logsFrom_ = 0;
    static inline size_t qynFrom_ = 0;
    model::Context ctx_ = model::Context::Background();
};

}  // namespace syngoodstest
