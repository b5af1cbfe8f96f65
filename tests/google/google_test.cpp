// The search-console tools over the real server, a scratch database and a Redis key prefix of
// its own: Google's token endpoint and the Search Console API are one loopback TLS fake reached
// through httpclient routing; site hosts are judged by a test resolver; time by the manual clock.
#include "app/controller/adminController/google.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "app/dao/admin_configs.h"
#include "app/logic/admin/google/google.h"
#include "app/logic/admin/google/oauth.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
#include "boot/queue.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/secret/secret.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace google_google_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// Checks the Google authorisation flow, the search-console tools, the token refresh job and the
// daily URL check. The suite builds the database, config, fake, routing and server once, and each
// test starts from wiped rows, Redis keys and recorded requests. A request goes from Call() or
// Raw() through the real server to Serve(), which records it in seen_ under mu_ for Seen() to read
// back. Tests first set the client with Client(), then get a token either by a callback with
// IssuedState() or directly with Authorise().
constexpr int64_t kUser = 5, kShop = 11;
// One site for each permission that is treated differently: the owner gets everything, the
// unverified site a link to verify it and no sitemaps, and the restricted one its sitemaps but no
// URL index.
constexpr const char* kSites =
    R"({"siteEntry":[{"siteUrl":"https://a.example/","permissionLevel":"siteOwner"},)"
    R"({"siteUrl":"https://u.example/","permissionLevel":"siteUnverifiedUser"},)"
    R"({"siteUrl":"https://r.example/","permissionLevel":"siteRestrictedUser"}]})";

// Undoes form encoding: "a%2Fb+c" becomes "a/b c".
std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the percent sign; a cut-off escape such as "%4" at the end is
        // copied as it stands. Two characters that are not hex make stoi throw.
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i] == '+' ? ' ' : s[i]);
        }
    }
    return out;
}

// The decoded value of a form or query parameter; empty when absent.
std::string Param(const std::string& query, const std::string& name) {
    std::stringstream in(query);
    std::string part;
    while (std::getline(in, part, '&')) {
        size_t eq = part.find('=');
        // Without "=" the whole part is taken as the name and its value is empty. Names are
        // compared undecoded, and the first match wins.
        if (part.substr(0, eq) == name) return eq == std::string::npos ? "" : Decode(part.substr(eq + 1));
    }
    return {};
}

class Google : public ::testing::Test {
protected:
    // The order matters: the config names the scratch database and the fake's addresses, so it is
    // written before the database reload and the service registration. The server starts last,
    // when all it depends on is in place.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("google_") + ":";
        fake_ = new testsupport::FakeHttpServer(Serve, true, {"oauth.test", "sc.test"});
        cfgPath_ = testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwt:\n  sign: \"google-test-console-signing-key-0123456789\"\n"
            "oauth:\n  timeoutMs: 5000\n  google:\n    authorizeBase: \"https://accounts.test\"\n"
            "    tokenBase: \"https://oauth.test\"\n    searchConsoleBase: \"https://sc.test\"\n",
            "  domain: \"https://console.example\"\n");
        db::DB().Reload();
        // Registers the usual services first; the Google service registered next takes the place
        // of the usual one, so that the test resolver is used.
        internal::RegisterServices();
        // Hosts under .example resolve; any other does not.
        service::admin::RegisterGoogle(std::make_shared<logic::admin::sGoogle>(
            [](const std::string& host) { return host.ends_with(".example"); }));
        // Each entry reads host:port:target:target port. The client still addresses oauth.test on
        // 443, while the connection itself goes to the fake's loopback port.
        httpclient::Routing r;
        for (const char* host : {"oauth.test", "sc.test"})
            r.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(fake_->Port()));
        // The client checks certificates, so it is given the fake's own as an authority.
        r.caPem = fake_->CertPem();
        httpclient::SetRouting(r);
        // release() hands the server over to the raw pointer; TearDownTestSuite deletes it.
        server_ = testsupport::StartServer().release();
    }
    // The server goes first, because its handlers use the routing, the fake and the database that
    // are taken down after it.
    static void TearDownTestSuite() {
        delete server_;
        httpclient::SetRouting({});
        delete fake_;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        // The config sits in a directory of its own, so the directory is removed with it.
        fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    // The Redis wipe also removes issued states and cached site lists, so neither can carry over
    // from one test to the next.
    void SetUp() override {
        db_->Exec("DELETE FROM admin_oauth_google; DELETE FROM mall_seo_google; DELETE FROM admin_configs");
        testsupport::DropRedisKeys(prefix_);
        // Console logins are kept in Redis: they are made again after each wipe.
        admin_ = testsupport::ConsoleToken(kUser, 1, 0, kShop);
        std::lock_guard lock(mu_);
        seen_.clear();
        refused_.clear();
        basicRefused_ = false;
        sites_ = kSites;
    }
    // Wiping again afterwards keeps the last test's rows out of whatever runs next.
    void TearDown() override { SetUp(); }

    // An empty client_id stands for "not configured", even though enable is true and a secret is
    // present. The redirect_url is a decoy: the address must come from the server's domain
    // setting.
    static void Client(bool configured) {
        model::Context ctx = model::Context::Background();
        Json g{{"enable", true},
               {"client_id", configured ? "cid.apps" : ""},
               {"client_secret", "g-secret"},
               {"redirect_url", "https://ignored.example/cb"}};
        dao::AdminConfigs.SetValue(ctx, "oauth", Json{{"google", g}}.dump());
    }

    // The fake: Google's token endpoint and the Search Console methods used here.
    static HttpReply Serve(const HttpExchange& ex) {
        std::lock_guard lock(mu_);
        // Recorded before the reply is chosen, so refused requests are counted by Seen() too.
        seen_.push_back(ex);
        std::string path = ex.target.substr(0, ex.target.find('?'));
        if (path == "/oauth2/v4/token") {
            std::string auth = ex.Header("Authorization");
            bool basic = auth == "Basic " + utility::Base64Encode("cid.apps:g-secret");
            bool form =
                Param(ex.body, "client_id") == "cid.apps" && Param(ex.body, "client_secret") == "g-secret";
            // Normally the credentials pass in the header or in the form. With basicRefused_ set
            // only the form counts, so a client that sends just the header gets 401 and has to try
            // again.
            if (basicRefused_ ? !form : !(basic || form)) return {401, R"({"error":"invalid_client"})"};
            std::string grant = Param(ex.body, "grant_type");
            if (grant == "authorization_code") {
                std::string code = Param(ex.body, "code");
                if (code == "bad") return {400, R"({"error":"invalid_grant"})"};
                // Tokens are built from the code, so c1 gives at-c1 and rt-c1, and a stored token
                // shows which exchange it came from.
                return {200, Json{{"access_token", "at-" + code},
                                  {"token_type", "Bearer"},
                                  {"refresh_token", "rt-" + code},
                                  {"expires_in", 3600}}
                                 .dump()};
            }
            // Every grant other than authorization_code ends up here and is answered as a refresh;
            // rt-x yields the access token new-rt-x.
            std::string rt = Param(ex.body, "refresh_token");
            if (refused_.count(rt)) return {400, R"({"error":"invalid_grant"})"};
            // Google sends no new refresh token on a refresh.
            return {
                200,
                Json{{"access_token", "new-" + rt}, {"token_type", "Bearer"}, {"expires_in", 3600}}.dump()};
        }
        // Past the token endpoint a bearer token is required, though its value is not checked;
        // tests that care read the header from Seen().
        if (ex.Header("Authorization").rfind("Bearer ", 0) != 0)
            return {401, R"({"error":{"message":"no token"}})"};
        if (path == "/webmasters/v3/sites" && ex.method == "GET") return {200, sites_};
        // The method is part of the test because a sitemap is submitted with PUT below the same
        // site path.
        if (path.ends_with("/sitemaps") && ex.method == "GET")
            return {
                // Counts arrive as text, and one of them is "0"; the list test checks that they
                // turn into numbers and that the zero is dropped.
                200,
                R"({"sitemap":[{"path":"https://a.example/sitemap.xml","type":"sitemap","lastSubmitted":"2026-01-01T00:00:00Z",)"
                R"("lastDownloaded":"2026-01-02T00:00:00Z","contents":[{"type":"web","submitted":"12","indexed":"0"}]},)"
                R"({"path":"https://a.example/images.xml","type":"sitemap","contents":[{"type":"image","submitted":"3"}]}]})"};
        if (path.ends_with("/searchAnalytics/query"))
            return {
                // The second row has zero clicks and a zero ctr, for the check that zero fields
                // are left out of the answer.
                200,
                R"({"rows":[{"keys":["shoes"],"clicks":3,"impressions":10,"ctr":0.3,"position":1.5},)"
                R"({"keys":["boots"],"clicks":0,"impressions":4,"ctr":0,"position":7}],"responseAggregationType":"byProperty"})"};
        if (path == "/v1/urlInspection/index:inspect") {
            Json b = Json::parse(ex.body);
            // A stored URL containing "fail" makes the inspection break, which is how the daily
            // check is stopped halfway.
            if (b["inspectionUrl"].get<std::string>().find("fail") != std::string::npos)
                return {500, R"({"error":{"message":"backend error"}})"};
            return {200, Json{{"inspectionResult",
                               {{"indexStatusResult", {{"verdict", "PASS"}}},
                                {"inspectionResultLink", b["inspectionUrl"]}}}}
                             .dump()};
        }
        if (ex.method == "PUT") return {204, ""};
        return {404, R"({"error":{"message":"not found"}})"};
    }

    // Matches any part of the target, query included, and returns copies, so the caller can read
    // them without holding the lock.
    static std::vector<HttpExchange> Seen(const std::string& pathPart) {
        std::lock_guard lock(mu_);
        std::vector<HttpExchange> out;
        for (const auto& e : seen_)
            if (e.target.find(pathPart) != std::string::npos) out.push_back(e);
        return out;
    }

    static Json Call(const std::string& method, const std::string& target, const std::string& token,
                     const std::string& body = "") {
        httptest::Reply r = Raw(method, target, token, body);
        // Parsing without exceptions lets an HTML or broken reply come back under "unparsed",
        // where a failed check can print it.
        Json j = Json::parse(r.body, nullptr, false);
        return j.is_discarded() ? Json{{"unparsed", r.body}} : j;
    }
    static httptest::Reply Raw(const std::string& method, const std::string& target, const std::string& token,
                               const std::string& body = "") {
        httptest::Request r;
        r.method = method;
        r.target = target;
        r.headers.emplace_back("Authorization", "Bearer " + token);
        if (!body.empty()) {
            r.headers.emplace_back("Content-Type", "application/json");
            r.body = body;
        }
        return httptest::Send(static_cast<uint16_t>(server_->Port()), r);
    }
    static std::string One(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        // No row and a NULL column both give an empty string; where the difference matters, the
        // query itself has to ask IS NULL.
        return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string() : *rows[0][0];
    }
    // A context as a logged-in console user would have, for calling the service without going
    // through HTTP.
    static model::Context Caller(int64_t user, int64_t shop, int64_t role) {
        model::Context ctx = model::Context::Background();
        ctx.User = std::make_shared<model::Identity>();
        ctx.User->Id = user;
        ctx.User->ShopId = shop;
        ctx.User->Role = role;
        return ctx;
    }
    // An authorisation for (user, shop) through the service's token store.
    static void Authorise(int64_t user, int64_t shop, const std::string& access, const std::string& refresh,
                          int64_t expiry) {
        model::Context ctx = model::Context::Background();
        // Goes through the service and not through an INSERT, so the tokens are sealed as in
        // normal use.
        logic::admin::checkOauth(ctx, user, shop,
                                 {access, "Bearer", refresh, utility::DateTime::FromUnix(expiry)});
    }
    // The stored token field in clear.
    static std::string Stored(int64_t user, int64_t shop, const std::string& column) {
        std::string sealed =
            One("SELECT " + column + " FROM admin_oauth_google WHERE user_id=" + std::to_string(user) +
                " AND shop_id=" + std::to_string(shop));
        if (sealed.empty()) return {};
        // The seal is bound to table, user, shop and column, as in
        // "admin_oauth_google:5-11:access_token". A value copied from another row or column does
        // not open and comes back as the marker text.
        return secret::Decrypt(sealed, "admin_oauth_google:" + std::to_string(user) + "-" +
                                           std::to_string(shop) + ":" + column)
            .value_or("<sealed elsewhere>");
    }
    // Builds a complete authorisation address and takes the state from it, which also leaves that
    // state in Redis for the callback to find.
    static std::string IssuedState(int64_t user, int64_t shop) {
        model::Context ctx = Caller(user, shop, 1);
        auto& g = service::admin::Google();
        std::string url = g.MakeOauthUrl(ctx, g.InitConfig(ctx), user, shop);
        return Param(url.substr(url.find('?') + 1), "state");
    }
    // Gives 0 when the call returns, the code of a coded error, and 1 for any other standard
    // exception.
    static int Code(const std::function<void()>& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return e.Code();
        } catch (const std::exception&) {
            return 1;
        }
        return 0;
    }

    // Static because the suite's setup and the fake's handler are static and have no fixture
    // object to work on.
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline testsupport::FakeHttpServer* fake_ = nullptr;
    static inline http::Server* server_ = nullptr;
    static inline std::string prefix_, cfgPath_, admin_;
    static inline std::mutex mu_;
    static inline std::vector<HttpExchange> seen_;
    static inline std::set<std::string> refused_;
    static inline bool basicRefused_ = false;
    static inline std::string sites_;
};

TEST_F(Google, SettingsDecideTheCodeAndTheAuthorisationAddress) {
    Client(false);
    // Without a client, role 1 gets 4100, which asks for one to be set; role 2 and a caller
    // without a user get 4101.
    struct Case {
        int64_t role;
        bool user;
        int code;
    } cases[] = {{1, true, 4100}, {2, true, 4101}, {0, false, 4101}};
    for (const auto& c : cases) {
        model::Context ctx = c.user ? Caller(kUser, kShop, c.role) : model::Context::Background();
        EXPECT_EQ(Code([&] { service::admin::Google().InitConfig(ctx); }), c.code) << c.role;
        EXPECT_EQ(Code([&] { service::admin::Google().UrlIndexCheck(ctx); }), c.code) << c.role;
    }

    Client(true);
    model::Context ctx = Caller(kUser, kShop, 2);
    auto& g = service::admin::Google();
    const std::string url = g.MakeOauthUrl(ctx, g.InitConfig(ctx), kUser, kShop);
    const std::string head =
        "https://accounts.test/o/oauth2/v2/auth?access_type=offline&client_id=cid.apps&prompt=consent"
        "&redirect_uri=https%3A%2F%2Fconsole.example%2Fadmin%2Fgoogle%2Foauth%2Fcallback&response_type=code"
        "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fwebmasters+"
        "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fwebmasters.readonly&state=5-11-";
    // The comparison stops after "state=5-11-", user and shop, because the rest of the state
    // differs from run to run.
    ASSERT_EQ(url.substr(0, head.size()), head);
    const std::string state = Param(url.substr(url.find('?') + 1), "state");
    auto pool = redisservice::DefaultPool();
    const std::string key = std::string(logic::admin::google::kStateKeyPrefix) + state;
    auto ttl = pool->Command("TTL", redisservice::Key{key});
    // Redis answers TTL with -1 for a key without expiry and -2 for a missing key, so a positive
    // value rules out both.
    EXPECT_GT(ttl.integer, 0);
    EXPECT_LE(ttl.integer, 600);
    Json kept = Json::parse(pool->Command("GET", redisservice::Key{key}).str);
    // User and shop are stored with the state, which lets the callback compare them with whoever
    // is logged in.
    EXPECT_EQ(kept, (Json{{"user_id", kUser}, {"shop_id", kShop}}));

    // One redirect address with or without the domain's "/"; none without a domain.
    auto withDomain = [&](const std::string& line) {
        std::ifstream in(cfgPath_);
        std::stringstream text;
        text << in.rdbuf();
        std::string yaml = text.str();
        size_t at = yaml.find("  domain: ");
        // Replaces everything from the domain key to the end of its line; the rest of the config
        // stays as written.
        yaml.replace(at, yaml.find('\n', at) - at, line);
        // The temporary stream closes at the end of this statement, so the new text is on disk
        // before SetPath is called.
        std::ofstream(cfgPath_, std::ios::trunc) << yaml;
        cfgutil::SetPath(cfgPath_);
    };
    withDomain("  domain: \"https://console.example/\"");
    EXPECT_EQ(logic::admin::google::RedirectUrl(), "https://console.example/admin/google/oauth/callback");
    withDomain("  domain: \"\"");
    try {
        g.MakeOauthUrl(ctx, g.InitConfig(ctx), kUser, kShop);
        ADD_FAILURE() << "an address without a domain";
    } catch (const xerror::Error&) {
        ADD_FAILURE() << "a coded error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "server.domain is not set");
    }
    // Puts the domain back, since the config file is shared with the tests that follow.
    withDomain("  domain: \"https://console.example\"");
    EXPECT_EQ(logic::admin::google::RedirectUrl(), "https://console.example/admin/google/oauth/callback");
}

TEST_F(Google, TheCallbackTakesOnlyAnIssuedStateOfTheCallerOnce) {
    Client(true);
    const std::string used = IssuedState(kUser, kShop);
    ASSERT_EQ(Raw("GET", "/admin/google/oauth/callback?code=first&state=" + used, admin_).status, 200);
    // Removes the row made by the successful callback, so the zero count below speaks for the
    // refused ones alone.
    db_->Exec("DELETE FROM admin_oauth_google");
    // Taken after the successful exchange; the count must not move while the states are being
    // refused.
    const size_t exchanges = Seen("/oauth2/v4/token").size();
    struct Case {
        std::string name, state;
    } refused[] = {
        {"never issued", "5-11-0123456789abcdef0123456789abcdef"},
        {"used already", used},
        {"another user", IssuedState(6, kShop)},
        {"another shop", IssuedState(kUser, 12)},
        {"without -", "511"},
        {"user-shop only", "5-11"},
    };
    for (const auto& c : refused) {
        Json r = Call("GET", "/admin/google/oauth/callback?code=abc&state=" + c.state, admin_);
        // The states for user 6 and shop 12 were really issued and are in Redis; they fail because
        // the caller is user 5 of shop 11.
        EXPECT_EQ(r["code"], 61) << c.name << r;
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_oauth_google"), "0");
    EXPECT_EQ(Seen("/oauth2/v4/token").size(), exchanges);

    // A fresh and valid state is used, so the missing code is the only reason to refuse.
    Json noCode = Call("GET", "/admin/google/oauth/callback?state=" + IssuedState(kUser, kShop), admin_);
    EXPECT_NE(noCode["code"], 0);
    EXPECT_NE(noCode["message"].get<std::string>().find("授权码不能为空"), std::string::npos) << noCode;
}

TEST_F(Google, AnAuthorisationStoresItsTokenSealedAndASecondOneUpdatesTheRow) {
    Client(true);
    httptest::Reply page =
        Raw("GET", "/admin/google/oauth/callback?code=c1&scope=x&state=" + IssuedState(kUser, kShop), admin_);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.body, adminController::RenderTemplate(adminController::kGoogleCallbackTemplate));
    EXPECT_NE(page.Header("Content-Type").find("text/html"), std::string::npos);
    auto grants = Seen("/oauth2/v4/token");
    // back() on an empty vector is undefined, so the test stops here when no exchange was made.
    ASSERT_FALSE(grants.empty());
    EXPECT_EQ(Param(grants.back().body, "grant_type"), "authorization_code");
    EXPECT_EQ(Param(grants.back().body, "redirect_uri"),
              "https://console.example/admin/google/oauth/callback");
    // Looks for the clear tokens in the raw columns; the two checks after it open the same columns
    // and must find them.
    EXPECT_EQ(
        One("SELECT COUNT(*) FROM admin_oauth_google WHERE access_token LIKE '%at-c1%' OR refresh_token LIKE "
            "'%rt-c1%'"),
        "0");
    EXPECT_EQ(Stored(kUser, kShop, "access_token"), "at-c1");
    EXPECT_EQ(Stored(kUser, kShop, "refresh_token"), "rt-c1");
    const std::string id = One("SELECT id FROM admin_oauth_google");
    const std::string created = One("SELECT create_time FROM admin_oauth_google");
    // Marks the row with values no callback would write. After the second authorisation the old
    // create_time must still be there, while token_type must be Bearer again.
    db_->Exec("UPDATE admin_oauth_google SET create_time='2020-01-01 00:00:00', token_type='old'");

    // The endpoint refuses credentials in the Basic header: the form carries them.
    basicRefused_ = true;
    ASSERT_EQ(
        Raw("GET", "/admin/google/oauth/callback?code=c2&state=" + IssuedState(kUser, kShop), admin_).status,
        200);
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_oauth_google"), "1");
    // The same id shows that the row was updated and not deleted and inserted anew.
    EXPECT_EQ(One("SELECT id FROM admin_oauth_google"), id);
    EXPECT_EQ(One("SELECT create_time FROM admin_oauth_google"), "2020-01-01 00:00:00");
    EXPECT_EQ(One("SELECT token_type FROM admin_oauth_google"), "Bearer");
    EXPECT_EQ(Stored(kUser, kShop, "access_token"), "at-c2");
    EXPECT_EQ(Stored(kUser, kShop, "refresh_token"), "rt-c2");
    EXPECT_FALSE(created.empty());

    // A refused code stores nothing new.
    Json bad =
        Call("GET", "/admin/google/oauth/callback?code=bad&state=" + IssuedState(kUser, kShop), admin_);
    // The fake's 400 comes out as the general code 1, and the token from c2 stays in place.
    EXPECT_EQ(bad["code"], 1);
    EXPECT_EQ(Stored(kUser, kShop, "access_token"), "at-c2");
}

TEST_F(Google, ConcurrentCallbacksWithOneStateExchangeOnce) {
    Client(true);
    const std::string state = IssuedState(kUser, kShop);
    constexpr int kCallers = 8;
    std::vector<std::string> replies(kCallers);
    std::vector<std::thread> callers;
    // Holds the threads until all eight are ready, so their requests overlap instead of arriving
    // one after another.
    std::barrier start(kCallers);
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            start.arrive_and_wait();
            std::string target =
                "/admin/google/oauth/callback?code=race" + std::to_string(i) + "&state=" + state;
            replies[i] = Raw("GET", target, admin_).body;
        });
    for (auto& t : callers) t.join();
    const std::string page = adminController::RenderTemplate(adminController::kGoogleCallbackTemplate);
    int pages = 0;
    for (const auto& body : replies) {
        if (body == page) {
            ++pages;
            continue;
        }
        // The seven losers get the same refusal as for a state already used.
        EXPECT_EQ(Json::parse(body, nullptr, false).value("code", 0), 61) << body;
    }
    EXPECT_EQ(pages, 1);
    // One exchange for eight callers means the state is claimed in a single step and before Google
    // is asked. Reading it first and deleting it later would let several through.
    EXPECT_EQ(Seen("/oauth2/v4/token").size(), 1u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_oauth_google"), "1");
}

TEST_F(Google, AnExpiredAccessTokenIsRenewedForTheCallOnly) {
    Client(true);
    // The token ran out a minute ago, so the tool has to fetch a new one before its own request.
    Authorise(kUser, kShop, "at-old", "rt-x", utility::DateTime::Now().unix - 60);
    const std::string sealed = One("SELECT access_token FROM admin_oauth_google");
    Json r = Call("POST", "/admin/google/add", admin_, R"({"site_url":"https://a.example/"})");
    ASSERT_EQ(r["code"], 0) << r;
    auto grants = Seen("/oauth2/v4/token");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(Param(grants[0].body, "grant_type"), "refresh_token");
    // The trailing slash in the filter leaves out the site listing, so this is the request that
    // adds the site.
    EXPECT_EQ(Seen("/webmasters/v3/sites/").back().Header("Authorization"), "Bearer new-rt-x");
    // The stored row is the job's to refresh.
    EXPECT_EQ(One("SELECT access_token FROM admin_oauth_google"), sealed);
}

TEST_F(Google, TheJobRefreshesTokensDueWithin600Seconds) {
    Client(true);
    // A fixed clock makes the 600-second edge exact; with real time a second could pass between
    // storing the rows and running the job.
    timeutil::ManualClock clock(utility::DateTime::FromUnix(1'900'000'000));
    const int64_t now = clock.Now().unix;
    // The four rows cover the edge and its sides: 601 seconds left is not due, exactly 600 is, an
    // expired token is, and a row without a refresh token is passed over.
    Authorise(1, kShop, "at-a", "rt-a", now + 601);
    Authorise(2, kShop, "at-b", "rt-b", now + 600);
    Authorise(3, kShop, "at-c", "rt-c", now - 5);
    Authorise(4, kShop, "at-d", "", now - 5);
    model::Context ctx = model::Context::Background();
    service::admin::Google().RefreshToken(ctx);
    EXPECT_EQ(Stored(1, kShop, "access_token"), "at-a");
    EXPECT_EQ(Stored(2, kShop, "access_token"), "new-rt-b");
    EXPECT_EQ(Stored(2, kShop, "refresh_token"), "rt-b");  // the reply had none
    EXPECT_EQ(Stored(3, kShop, "access_token"), "new-rt-c");
    // The new expiry is counted from the job's clock plus the reply's expires_in of 3600.
    EXPECT_EQ(One("SELECT expiry FROM admin_oauth_google WHERE user_id=3"),
              utility::DateTime::FromUnix(now + 3600).Format());
    EXPECT_EQ(Stored(4, kShop, "access_token"), "at-d");

    // A refusal ends the run: the rows after it wait for the next one.
    db_->Exec("DELETE FROM admin_oauth_google");
    Authorise(1, kShop, "at-1", "rt-1", now);
    Authorise(2, kShop, "at-2", "rt-2", now);
    Authorise(3, kShop, "at-3", "rt-3", now);
    refused_.insert("rt-2");
    // The rows are taken in order and stored one by one: the first keeps its new token, the second
    // fails and the third is not tried.
    EXPECT_EQ(Code([&] { service::admin::Google().RefreshToken(ctx); }), 1);
    EXPECT_EQ(Stored(1, kShop, "access_token"), "new-rt-1");
    EXPECT_EQ(Stored(2, kShop, "access_token"), "at-2");
    EXPECT_EQ(Stored(3, kShop, "access_token"), "at-3");
    refused_.clear();
    // The first row now has 3600 seconds left and is not due, so this run goes on with the two
    // that remain.
    service::admin::Google().RefreshToken(ctx);
    EXPECT_EQ(Stored(3, kShop, "access_token"), "new-rt-3");

    // No Google client: nothing is asked.
    Client(false);
    const size_t asked = Seen("/oauth2/v4/token").size();
    service::admin::Google().RefreshToken(ctx);
    EXPECT_EQ(Seen("/oauth2/v4/token").size(), asked);
}

TEST_F(Google, WithoutATokenEveryToolAnswersTheAuthorisationAddress) {
    Client(true);
    // Each body is valid for its tool, so the missing token is the only thing that can change the
    // answer.
    struct Case {
        std::string path, body;
    } cases[] = {{"/admin/google/list", "{}"},
                 {"/admin/google/add", R"({"site_url":"https://a.example"})"},
                 {"/admin/google/submit", R"({"site_url":"https://a.example"})"},
                 {"/admin/google/urlindex", R"({"site_url":"https://a.example","language":"en"})"},
                 {"/admin/google/search", R"({"site_url":"https://a.example","date":7})"}};
    for (const auto& c : cases) {
        Json r = Call("POST", c.path, admin_, c.body);
        ASSERT_EQ(r["code"], 0) << c.path << r;
        // The reply is a success whose data holds the address and no other field, so the console
        // can send the user there.
        EXPECT_EQ(r["data"].size(), 1u) << c.path << r;
        EXPECT_EQ(
            r["data"]["oauth_url"].get<std::string>().rfind("https://accounts.test/o/oauth2/v2/auth?", 0), 0u)
            << c.path;
    }
    // No tool may turn to the Search Console before there is a token.
    EXPECT_TRUE(Seen("/webmasters").empty());
    // Without a Google client the administrator is told to set one.
    Client(false);
    EXPECT_EQ(Call("POST", "/admin/google/list", admin_, "{}")["code"], 4100);
}

TEST_F(Google, SitesListTheirOwnSitemapsCachedAndTheToolsSendTheSiteWithASlash) {
    Client(true);
    // An expiry decades ahead keeps a token refresh out of this test.
    Authorise(kUser, kShop, "at-x", "rt-x", 4'100'000'000);
    Json r = Call("POST", "/admin/google/list", admin_, "{}");
    ASSERT_EQ(r["code"], 0) << r;
    const Json& sites = r["data"]["site_list"]["siteEntry"];
    ASSERT_EQ(sites.size(), 3u) << r;
    // "url" keeps the site's address in every entry, while "siteUrl" is what the console links to:
    // the site itself when verified, otherwise Google's verification page.
    EXPECT_EQ(sites[0]["url"], "https://a.example/");
    EXPECT_EQ(sites[0]["siteUrl"], "https://a.example/");
    const Json& maps = sites[0]["sitemapResponse"][0]["sitemap"];
    ASSERT_EQ(maps.size(), 2u);
    // The text "12" has become a number, and "indexed" is gone because its value was zero.
    EXPECT_EQ(maps[0]["contents"], (Json::array({{{"submitted", 12}, {"type", "web"}}})));
    EXPECT_EQ(maps[1]["contents"], (Json::array({{{"submitted", 3}, {"type", "image"}}})));
    EXPECT_EQ(maps[0]["lastDownloaded"], "2026-01-02T00:00:00Z");
    EXPECT_EQ(sites[0]["sitemapResponse"][0]["url"], "https://a.example/");
    EXPECT_EQ(sites[1]["url"], "https://u.example/");
    EXPECT_EQ(
        sites[1]["siteUrl"],
        "https://search.google.com/search-console/not-verified?original_url=/search-console?resource_id="
        "https://u.example/&original_resource_id=https://u.example/");
    EXPECT_FALSE(sites[1].contains("sitemapResponse"));
    const size_t listed = Seen("/sitemaps").size();
    EXPECT_EQ(listed, 2u);  // the verified sites a and r
    // The second list is equal to the first, and the unchanged request count shows that the
    // sitemaps came from the cache.
    ASSERT_EQ(Call("POST", "/admin/google/list", admin_, "{}")["data"]["site_list"], r["data"]["site_list"]);
    EXPECT_EQ(Seen("/sitemaps").size(), listed);

    ASSERT_EQ(Call("POST", "/admin/google/add", admin_, R"({"site_url":"https://a.example"})")["code"], 0);
    ASSERT_EQ(Call("POST", "/admin/google/submit", admin_, R"({"site_url":"https://a.example"})")["code"], 0);
    std::vector<std::string> targets;
    // The listing used the same path with GET, so only the PUT requests are those of add and
    // submit.
    for (const auto& e : Seen("/webmasters/v3/sites/"))
        if (e.method == "PUT") targets.push_back(e.target);
    // The slash missing from the input has been added before encoding, and the sitemap submitted
    // is sitemap.xml at the site's root.
    EXPECT_EQ(targets, (std::vector<std::string>{"/webmasters/v3/sites/https%3A%2F%2Fa.example%2F",
                                                 "/webmasters/v3/sites/https%3A%2F%2Fa.example%2F/sitemaps/"
                                                 "https%3A%2F%2Fa.example%2Fsitemap.xml"}));

    for (const char* path :
         {"/admin/google/add", "/admin/google/submit", "/admin/google/urlindex", "/admin/google/search"}) {
        Json bad = Call("POST", path, admin_, R"({"site_url":"https://nowhere.invalid","date":1})");
        // The test resolver knows only hosts ending in .example, so this site is refused with 4102
        // by all four tools.
        EXPECT_EQ(bad["code"], 4102) << path << bad;
    }

    // The console tokens are checked against the clock too: it stands at the present.
    timeutil::ManualClock clock(utility::DateTime::Now());
    Json s = Call("POST", "/admin/google/search", admin_, R"({"site_url":"https://a.example","date":0})");
    ASSERT_EQ(s["code"], 0) << s;
    Json body = Json::parse(Seen("/searchAnalytics/query").back().body);
    std::time_t t = static_cast<std::time_t>(clock.Now().unix);
    std::tm tm{};
    // The day is taken in local time; in UTC the two dates could differ for some hours of the day.
    localtime_r(&t, &tm);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    // A date of 0 asks for today alone, so start and end are the same day.
    EXPECT_EQ(body, (Json{{"dimensions", {"QUERY"}},
                          {"endDate", today},
                          {"rowLimit", 5},
                          {"searchType", "WEB"},
                          {"startDate", today}}));
    const Json& sa = s["data"]["search_analytics"];
    ASSERT_EQ(sa.size(), 1u);
    EXPECT_EQ(sa[0]["url"], "https://a.example/");
    EXPECT_EQ(sa[0]["responseAggregationType"], "byProperty");
    EXPECT_EQ(
        sa[0]["rows"][0],
        (Json{{"clicks", 3}, {"ctr", 0.3}, {"impressions", 10}, {"keys", {"shoes"}}, {"position", 1.5}}));
    // Zero clicks and a zero ctr are left out of the row, so a reader of the answer must take a
    // missing field as 0.
    EXPECT_FALSE(sa[0]["rows"][1].contains("clicks"));
    EXPECT_FALSE(sa[0]["rows"][1].contains("ctr"));
    // Leaving the date out is an error, while 0 was accepted above; the two must not be treated
    // alike.
    Json noDate = Call("POST", "/admin/google/search", admin_, R"({"site_url":"https://a.example"})");
    EXPECT_NE(noDate["message"].get<std::string>().find("日期不能为空"), std::string::npos) << noDate;
}

TEST_F(Google, UrlIndexPagesTheShopsRowsOfTheSite) {
    Client(true);
    Authorise(kUser, kShop, "at-x", "rt-x", 4'100'000'000);
    // Rows 1 and 2 differ only in their user. Rows 3, 4 and 5 each differ from them in one more
    // respect: shop, language or site.
    db_->Exec(
        "INSERT INTO mall_seo_google (id, user_id, shop_id, domain, url_index, language) VALUES "
        "(1, 5, 11, 'https://b.example/', 'p/1', 'en'), (2, 7, 11, 'https://b.example/', 'p/2', 'en'),"
        "(3, 5, 12, 'https://b.example/', 'p/3', 'en'), (4, 5, 11, 'https://b.example/', 'p/4', 'de'),"
        "(5, 5, 11, 'https://r.example/', 'p/5', 'en')");
    Json restricted =
        Call("POST", "/admin/google/urlindex", admin_, R"({"site_url":"https://r.example","language":"en"})");
    // The account holds r.example with restricted permission only, so row 5 is not shown although
    // it exists.
    EXPECT_EQ(restricted["code"], 1);
    EXPECT_EQ(restricted["message"], "no Permissions");

    auto ids = [](const Json& r) {
        std::vector<int> out;
        // A missing list reads as empty, so the same helper also serves the reply that carries
        // only the authorisation address.
        for (const auto& row : r["data"].value("inspect_url_index", Json::array()))
            out.push_back(row["id"].get<int>());
        return out;
    };
    // b.example is not in the account's list: the stored rows still answer.
    Json all =
        Call("POST", "/admin/google/urlindex", admin_, R"({"site_url":"https://b.example","language":"en"})");
    ASSERT_EQ(all["code"], 0) << all;
    // Newest id first, and row 2 is included although user 7 made it: rows belong to the shop, not
    // to the user.
    EXPECT_EQ(ids(all), (std::vector<int>{2, 1}));
    EXPECT_EQ(all["data"]["total_count"], 2);
    Json page2 = Call("POST", "/admin/google/urlindex", admin_,
                      R"({"site_url":"https://b.example/","language":"en","page":2,"limit":1})");
    // With one row to a page the order 2, 1 puts row 1 on page 2, while the total still counts
    // both.
    EXPECT_EQ(ids(page2), (std::vector<int>{1}));
    EXPECT_EQ(page2["data"]["total_count"], 2);
    EXPECT_EQ(page2["data"]["page"], 2);
    EXPECT_EQ(page2["data"]["limit"], 1);
    // The other shop sees only its own row.
    Json other = Call("POST", "/admin/google/urlindex", testsupport::ConsoleToken(kUser, 1, 0, 12),
                      R"({"site_url":"https://b.example","language":"en"})");
    EXPECT_EQ(ids(other), (std::vector<int>{}));  // no token for shop 12: the address
    EXPECT_TRUE(other["data"].contains("oauth_url"));
    // The same user needs a separate authorisation for each shop; once shop 12 has one, its own
    // row 3 is shown.
    Authorise(kUser, 12, "at-y", "rt-y", 4'100'000'000);
    other = Call("POST", "/admin/google/urlindex", testsupport::ConsoleToken(kUser, 1, 0, 12),
                 R"({"site_url":"https://b.example","language":"en"})");
    EXPECT_EQ(ids(other), (std::vector<int>{3}));
}

TEST_F(Google, TheDailyCheckInspectsStoredUrlsUntilTheFirstFailure) {
    Client(true);
    Authorise(kUser, kShop, "at-x", "rt-x", 4'100'000'000);
    // Row 1 works, row 2 has no URL, row 3 belongs to a user without an authorisation, row 4 makes
    // the fake fail and row 5 comes after that failure.
    db_->Exec(
        "INSERT INTO mall_seo_google (id, user_id, shop_id, domain, url_index, language, resp_data) VALUES "
        "(1, 5, 11, 'https://a.example/', 'p/1', 'en', 'old'), (2, 5, 11, 'https://a.example/', '', 'en', "
        "'old'),"
        "(3, 6, 11, 'https://a.example/', 'p/3', 'en', 'old'), (4, 5, 11, 'https://a.example/', 'fail', "
        "'en', 'old'),"
        "(5, 5, 11, 'https://a.example/', 'p/5', 'en', 'old')");
    // Fixes the time so that update_time can be compared exactly with the clock.
    timeutil::ManualClock clock(utility::DateTime::FromUnix(1'900'000'000));
    // The topic's listener handler: the failure leaves the message unacknowledged.
    model::Context ctx = model::Context::Background();
    queue::Handler handle = boot::ListenerHandler(ctx, "google_url_index", "mallgoogle_url_index");
    ASSERT_TRUE(handle);
    // A shop_id of 0 does not limit the run to one shop: the rows of shop 11 are still inspected.
    EXPECT_FALSE(handle(R"({"shop_id":0,"token":""})"));

    // The first row's result was written before the fourth one failed and is not taken back.
    Json kept = Json::parse(One("SELECT resp_data FROM mall_seo_google WHERE id=1"));
    EXPECT_EQ(kept["inspectionResult"]["indexStatusResult"]["verdict"], "PASS");
    EXPECT_EQ(One("SELECT update_time FROM mall_seo_google WHERE id=1"), clock.Now().Format());
    // For different reasons none of these may change: rows 2 and 3 are skipped, row 4 fails and
    // row 5 is not reached.
    for (int id : {2, 3, 4, 5}) {
        EXPECT_EQ(One("SELECT resp_data FROM mall_seo_google WHERE id=" + std::to_string(id)), "old") << id;
        EXPECT_EQ(One("SELECT update_time IS NULL FROM mall_seo_google WHERE id=" + std::to_string(id)), "1")
            << id;
    }
    std::vector<std::string> asked;
    for (const auto& e : Seen("/v1/urlInspection")) {
        Json b = Json::parse(e.body);
        EXPECT_EQ(b["siteUrl"], "https://a.example/");
        asked.push_back(b["inspectionUrl"]);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example/p/1", "https://a.example/fail"}));
}

}  // namespace
}  // namespace google_google_test
