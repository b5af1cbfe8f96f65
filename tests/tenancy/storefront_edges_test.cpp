// The edges of a request seen from outside, over a real server, a scratch database (reached
// through a forwarder the test can cut) and a Redis key prefix of its own: a shop's registered
// domain reaches only its own shop's storefront across origins; the database away on the request
// path (the public-path lists, the storefront context, the permission check) is answered busy;
// every route given an empty object or an empty list answers the envelope, never HTTP 500; an
// export hand-out never shows a server path or a system error.
//
// The browser's side is checked at the level of HTTP: a page on shop A's domain may read a reply
// only when the reply's Access-Control-Allow-Origin names that page's origin (with credentials
// allowed), which is exactly what these tests look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "app/utils/exportfile.h"
#include "internal/http/server.h"
#include "tests/support/console_token.h"
#include "tests/support/cuttable_db.h"
#include "tests/support/http_client.h"
#include "tests/support/server.h"
#include "utility/httpclient/httpclient.h"

namespace tenancy_edges_test {
namespace {

using Json = nlohmann::json;

constexpr int64_t kShopA = 101, kShopB = 202, kMemberB = 7002;

class StorefrontEdges : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env_ = new testsupport::CuttableDb("edges_");
        env_->Db().Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), (202, 2020, 'B');"
            "INSERT INTO mall_shop_domain (shop_id, domain, type, is_main) VALUES "
            "(101, 'a.example', 'http', 1), (202, 'b.example', 'http', 1), (202, 'b2.example:8443', 'http', 0);"
            "INSERT INTO mall_address (member_id, first_name, last_name, city) VALUES (7002, 'Bea', 'B', 'Bern');"
            "INSERT INTO admin_member (id, username, realname, role, status) VALUES (1010, 'edgesadmin', 'A', 1, '1');");
        server_ = testsupport::StartServer().release();
        admin_ = Admin();
        staff_ = testsupport::ConsoleToken(kShopA * 10 + 1, 2, 0, kShopA);
        memberB_ = MemberB();
    }
    // A fresh token of shop A's administrator, and of shop B's member.
    static std::string Admin() { return testsupport::ConsoleToken(kShopA * 10, 1, 0, kShopA); }
    static std::string MemberB() {
        model::Context ctx = model::Context::Background();
        return service::mall::MallMember().GenerateToken(ctx, {kMemberB, "en-US", "86"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete env_;
        env_ = nullptr;
    }

    static httptest::Reply Send(const std::string& method, const std::string& target, const std::string& body,
                                std::vector<std::pair<std::string, std::string>> headers) {
        httptest::Request req;
        req.method = method;
        req.target = target;
        if (method != "GET") req.body = body;
        headers.emplace_back("Content-Type", "application/json");
        req.headers = std::move(headers);
        return httptest::Send(server_->Port(), req);
    }
    static int64_t Code(const httptest::Reply& r) {
        Json env = Json::parse(r.body, nullptr, false);
        return env.is_object() && env.contains("code") && env["code"].is_number() ? env["code"].get<int64_t>() : -1;
    }

    static inline testsupport::CuttableDb* env_ = nullptr;
    static inline http::Server* server_ = nullptr;
    static inline std::string admin_, staff_, memberB_;
};

// A page on shop A's registered domain calling shop B's storefront with a member of B (its token
// and B's domain cookie go along, storefronts being same-site) gets no CORS grant, so the browser
// gives the page nothing; a page on B's own domain reads B's member.
TEST_F(StorefrontEdges, AShopsDomainReachesOnlyItsOwnShop) {
    struct Case {
        std::string what, origin, cookie;
        bool granted;
    } cases[] = {
        {"A's page, B's cookie", "http://a.example", "domain=b.example", false},
        {"A's page over https, B's cookie", "https://a.example", "domain=b.example", false},
        {"B's page, B's cookie", "http://b.example", "domain=b.example", true},
        {"B's other domain (its port), B's cookie", "https://b2.example:8443", "domain=b.example", true},
        {"B's other domain without its port, B's cookie", "https://b2.example", "domain=b.example", true},
        {"B's page, an escaped B cookie", "http://b.example", "domain=b%2Eexample", true},
        {"B's page, A's cookie first", "http://b.example", "domain=a.example; domain=b.example", false},
        {"A's page, no domain cookie", "http://a.example", "", true},
        {"an unregistered page, B's cookie", "http://evil.example", "domain=b.example", false},
        {"A's page, a cookie of no shop", "http://a.example", "domain=nowhere.example", false},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers{{"Origin", c.origin},
                                                                 {"Authorization", "Bearer " + memberB_}};
        if (!c.cookie.empty()) headers.emplace_back("Cookie", c.cookie);
        auto r = Send("POST", "/mall/address/list", "{}", headers);
        EXPECT_EQ(r.status, 200) << c.what;
        if (c.granted) {
            EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), c.origin) << c.what;
            EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true") << c.what;
        } else {
            EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin")) << c.what;
            EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Credentials")) << c.what;
        }
        EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,HEAD,POST,OPTIONS") << c.what;
        EXPECT_EQ(r.Header("Vary"), "Origin") << c.what;

        // The preflight the browser sends first is judged alike.
        headers.emplace_back("Access-Control-Request-Method", "POST");
        auto pre = Send("OPTIONS", "/mall/address/list", "", headers);
        EXPECT_EQ(pre.status, 200) << c.what;
        EXPECT_EQ(pre.Header("Access-Control-Allow-Origin"), c.granted ? c.origin : "") << c.what;
    }
    // What B's own page reads: B's member's address.
    auto own = Send("POST", "/mall/address/list", "{}",
                    {{"Origin", "http://b.example"}, {"Cookie", "domain=b.example; token=" + memberB_}});
    ASSERT_EQ(Code(own), 0) << own.body;
    EXPECT_NE(own.body.find("Bea"), std::string::npos) << own.body;
    // The console's routes allow no shop's domain.
    auto console = Send("POST", "/admin/order/list", "{}",
                        {{"Origin", "http://a.example"}, {"Authorization", "Bearer " + admin_}});
    EXPECT_FALSE(console.HasHeader("Access-Control-Allow-Origin"));
}

// With the database away, whatever step of the request path meets it answers busy (2600): the
// storefront's public-path list (never "please log in"), the storefront context's shop look-up,
// the console's permission check.
TEST_F(StorefrontEdges, TheDatabaseAwayOnTheRequestPathIsBusy) {
    struct Case {
        std::string what, target, cookie, token;
    } cases[] = {
        {"a public storefront path without a token", "/mall/cat/list", "domain=b.example", ""},
        {"the storefront context", "/mall/shop/view", "domain=b.example", ""},
        {"the storefront context with a member", "/mall/address/receiving_country", "domain=b.example", memberB_},
        {"the console's permission check", "/admin/order/list", "", staff_},
    };
    env_->Proxy().Cut();
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.cookie.empty()) headers.emplace_back("Cookie", c.cookie);
        if (!c.token.empty()) headers.emplace_back("Authorization", "Bearer " + c.token);
        auto r = Send("POST", c.target, "{}", headers);
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(Code(r), 2600) << c.what << ": " << r.body;
    }
    env_->Proxy().Resume();
}

// Every route given an empty JSON object and an empty JSON list answers below HTTP 500 and, when
// it answers JSON or text, with the reply envelope (a page, a picture, a file or a redirect is
// what such a route serves). No request leaves the machine: every outside host leads to a closed
// loopback port.
TEST_F(StorefrontEdges, EveryRouteAnswersEmptyInputWithTheEnvelope) {
    httpclient::SetRouting({{"::127.0.0.1:1"}, ""});
    size_t walked = 0;
    for (const auto& route : server_->Routes().Routes()) {
        if (!route.route) continue;
        const std::string method = route.method == "ALL" ? "POST" : route.method;
        for (const char* body : {"{}", "[]"}) {
            // Fresh tokens each time: a sign-out route met earlier ends the token it was given.
            std::vector<std::pair<std::string, std::string>> headers{{"Cookie", "domain=b.example"}};
            if (route.path.rfind("/admin/", 0) == 0) headers.emplace_back("Authorization", "Bearer " + Admin());
            if (route.path.rfind("/mall/", 0) == 0) headers.emplace_back("Authorization", "Bearer " + MemberB());
            auto r = Send(method, route.path, body, headers);
            const std::string what = method + " " + route.path + " " + body;
            EXPECT_TRUE(r.ok) << what;
            EXPECT_LT(r.status, 500) << what << ": " << r.body.substr(0, 300);
            const std::string type = r.Header("Content-Type");
            if (r.status >= 300 && r.status < 400) continue;
            if (type.rfind("application/json", 0) == 0 || type.rfind("text/plain", 0) == 0 || type.empty()) {
                EXPECT_GE(Code(r), 0) << what << " answered without the envelope: " << r.body.substr(0, 300);
            }
        }
        ++walked;
    }
    httpclient::SetRouting({});
    EXPECT_GT(walked, 300u);
    // A console token is its claims signed, to the second: one taken in the second a sign-out
    // route ended one is that ended token. What follows takes its tokens in a later second.
    for (const std::time_t walkedUntil = std::time(nullptr); std::time(nullptr) == walkedUntil;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A partial update given no field to change: the coded refusal.
    auto r = Send("POST", "/admin/member/update_profile", "{}", {{"Authorization", "Bearer " + Admin()}});
    EXPECT_EQ(Code(r), 2001) << r.body;
}

// A file in the export folder that is no export the server wrote (a link to another file, a
// folder) is not handed out, and the reply names no path and no system error.
TEST_F(StorefrontEdges, AnExportHandOutShowsNoServerPath) {
    namespace fs = std::filesystem;
    const std::string name = "0123456789abcdef0123456789abcdef.xlsx";
    const std::string folder = std::string(exportfile::kFolder) + std::to_string(kShopA) + "/";
    fs::create_directories(folder);
    const std::string secret = "/tmp/" + testsupport::UniqueName("edges_secret_");
    std::ofstream(secret) << "not for the console";
    struct Case {
        std::string what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a link", [&](const std::string& p) { fs::create_symlink(secret, p); }},
        {"a folder", [&](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        const std::string path = folder + name;
        c.make(path);
        auto r = Send("GET", std::string(exportfile::kFetchPath) + "?name=" + name, "",
                      {{"Authorization", "Bearer " + Admin()}});
        EXPECT_EQ(Code(r), 2201) << c.what << ": " << r.body;
        for (const char* leak : {"var/", "exports", "symbolic", "Too many", "directory", "not for the console"})
            EXPECT_EQ(r.body.find(leak), std::string::npos) << c.what << ": " << r.body;
        fs::remove_all(path);
    }
    fs::remove(secret);
}

}  // namespace
}  // namespace tenancy_edges_test
