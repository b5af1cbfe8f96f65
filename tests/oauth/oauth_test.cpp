// Social sign-in end to end: a real server on a free port over a scratch database and a Redis
// key prefix of its own, the identity providers faked on loopback (authorize, token, user
// info, Graph, WeChat's sns token); the WeChat QR code is read back with zbarimg (zbar-tools).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/com/jwt/jwt.h"
#include "app/dao/admin_configs.h"
#include "app/dao/mall_shop_configs.h"
#include "app/logic/mall/oauth/oauth.h"
#include "app/com/qrcode/qrcode.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"

namespace oauth_oauth_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The host shop1.test is the domain SetUp registers for shop 1, so this address passes the
// return-address check that evil.test fails.
constexpr const char* kReturn = "https://shop1.test/account";

// The value of a query parameter of an address (undecoded); empty when absent.
std::string QueryValue(const std::string& url, const std::string& name) {
    // Only text after a '?' is searched, so a caller holding a bare form body has to put a '?' in
    // front, as Provider does.
    size_t q = url.find('?');
    if (q == std::string::npos) return {};
    std::string rest = url.substr(q + 1);
    // The fragment is cut off first. The WeChat page ends in "&state=<32
    // characters>#wechat_redirect", and without the cut the state would come back with
    // "#wechat_redirect" attached.
    size_t hash = rest.find('#');
    if (hash != std::string::npos) rest.resize(hash);
    size_t pos = 0;
    // The bound is inclusive because pos may equal the size after a trailing '&'. For "a=1&" the
    // last round starts at 4, where substr is still valid and gives an empty part.
    while (pos <= rest.size()) {
        size_t amp = rest.find('&', pos);
        std::string part = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = part.find('=');
        // The first match wins. A name without '=' gives an empty string, so the caller cannot
        // tell it from an absent one.
        if (part.substr(0, eq) == name) return eq == std::string::npos ? "" : part.substr(eq + 1);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

// One server, database and fake provider serve the whole suite, while SetUp resets rows, Redis
// keys, fake users and settings before each test. A test that changes process-wide state beyond
// those has to restore it itself.
class Oauth : public ::testing::Test {
protected:
    // The order matters: the config file needs the database name and the fake provider's address,
    // and the database reload, the services and the server in turn run on that config.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("oauth_") + ":";
        idp_ = new testsupport::FakeHttpServer(Provider, false);
        // One fake server stands in for all the providers, so every base address is the same and
        // Provider tells them apart by path alone.
        std::string base = idp_->BaseUrl();
        cfgPath_ = testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n"
            "oauth:\n  timeoutMs: 5000\n  google:\n    authorizeBase: \"" + base + "\"\n    tokenBase: \"" + base +
                "\"\n    userInfoBase: \"" + base + "\"\n  microsoft:\n    loginBase: \"" + base +
                "\"\n    graphBase: \"" + base + "\"\n  wechat:\n    openBase: \"" + base +
                "\"\n    apiBase: \"" + base + "\"\n",
            "  domain: \"https://api.test/\"\n");
        db::DB().Reload();
        internal::RegisterServices();
        // The unique pointer is released into a static raw pointer, which the suite then owns and
        // deletes in TearDownTestSuite.
        server_ = testsupport::StartServer().release();
        port_ = server_->Port();
    }
    static void TearDownTestSuite() {
        // The server goes first, as it uses the fake provider, Redis and the database; those are
        // removed only once nothing serves requests.
        delete server_;
        delete idp_;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    void SetUp() override {
        // The two domains are put back after the wipe because return addresses are checked against
        // them. admin_configs is emptied here too, so Providers below writes its row into a clean
        // table.
        db_->Exec(
            "DELETE FROM mall_members; DELETE FROM mall_shop_member; DELETE FROM mall_shop_configs; DELETE FROM "
            "mall_oauth_google; DELETE FROM mall_oauth_microsoft; DELETE FROM mall_oauth_wechat; DELETE FROM "
            "mall_shop_domain; DELETE FROM admin_configs;"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'shop1.test'), (2, 'shop2.test')");
        testsupport::DropRedisKeys(prefix_);
        tokenFails_ = false;
        {
            // The fake server's handler reads users_ under the same lock, so even this clear must
            // hold it.
            std::lock_guard lock(mu_);
            users_.clear();
        }
        // This has to follow the DELETE above, which would otherwise remove the provider settings
        // it stores.
        Providers(true);
        Registry(R"({"email":{"enable":true,"verify":false},"phone":{"enable":true,"verify":false}})");
    }
    void TearDown() override { db_->Exec("DELETE FROM admin_configs"); }

    // The fake identity provider: the code names the user whose info the token then reads.
    static testsupport::HttpReply Provider(const testsupport::HttpExchange& ex) {
        // Matching is done on the path without its query. With no '?' the find gives npos and the
        // whole target is kept.
        std::string path = ex.target.substr(0, ex.target.find('?'));
        if (path == "/token" || path == "/common/oauth2/v2.0/token") {
            // The error text is what FailuresWriteNothing later looks for in the message the shop
            // returns.
            if (tokenFails_) return {400, R"({"error":"invalid_grant"})"};
            // The code arrives in the form-encoded body, and the added '?' lets QueryValue read it
            // like an address.
            std::string code = QueryValue("?" + ex.body, "code");
            // The access token carries the code: code "c1" gives "at-c1", and the user-info branch
            // strips "at-" to find users_["c1"]. No other session state is kept between the two
            // calls.
            return {200, Json{{"access_token", "at-" + code}, {"token_type", "Bearer"}}.dump()};
        }
        if (path == "/oauth2/v2/userinfo" || path == "/v1.0/me") {
            std::string auth = ex.Header("Authorization");
            std::lock_guard lock(mu_);
            auto it = users_.find(auth.substr(auth.find("at-") + 3));
            if (auth.rfind("Bearer at-", 0) != 0 || it == users_.end()) return {401, "{}"};
            // The JSON is serialised while the lock is still held, as the entry could be replaced
            // by User or cleared by SetUp.
            return {200, it->second.dump()};
        }
        if (path == "/sns/oauth2/access_token") {
            // The parameters come URL-encoded in alphabetical order.
            std::string code = QueryValue(ex.target, "code");
            // The whole target is compared, so a missing, extra, reordered or differently encoded
            // parameter fails the sign-in with a 400.
            if (ex.target != path + "?appid=wx-app&code=" + code + "&grant_type=authorization_code&secret=wx-sec")
                return {400, "{}"};
            // WeChat reports a failed exchange with HTTP 200 and a nonzero errcode, so the code
            // under test cannot rely on the status alone.
            if (code == "bad") return {200, R"({"errcode":40029,"errmsg":"invalid code"})"};
            // The openid follows from the code, so "u1" is member "o-u1" each time it is used and
            // different codes are different people.
            return {200, Json{{"errcode", 0}, {"access_token", "wat"}, {"expires_in", 7200}, {"openid", "o-" + code},
                              {"scope", "snsapi_userinfo"}}
                             .dump()};
        }
        return {404, "{}"};
    }
    // Registers what user info returns for a code, replacing an earlier entry. The same code may
    // be used in several sign-ins, since the fake provider does not expire it.
    static void User(const std::string& code, Json info) {
        std::lock_guard lock(mu_);
        users_[code] = std::move(info);
    }
    // Stores the provider settings and runs InitOauth again in this process, which is how the
    // already running server comes to use them. Writing the row without that second step would
    // leave the effect on the server untested.
    static void Providers(bool enable) {
        model::Context ctx = model::Context::Background();
        Json p{{"enable", enable}, {"client_id", "cid-1"}, {"client_secret", "sec-1"}, {"redirect_url", ""}};
        Json w{{"enable", enable}, {"app_id", "wx-app"}, {"app_secret", "wx-sec"}, {"redirect_url", ""}};
        dao::AdminConfigs.SetValue(ctx, "oauth",
                                   Json{{"google", p}, {"facebook", p}, {"twitter", p}, {"microsoft", p}, {"wechat", w}}
                                       .dump());
        logic::mall::InitOauth(ctx);
    }
    // Sets the registration channels of shop 1 only, the shop that kReturn belongs to.
    static void Registry(const std::string& json) {
        model::Context ctx = model::Context::Background();
        dao::MallShopConfigs.Save(ctx, 1, "mall_registry_settings", json);
    }
    static std::string One(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        return rows.empty() ? "<none>" : rows[0][0].value_or("NULL");
    }
    static httptest::Reply Get(const std::string& target, const std::string& cookie = "") {
        httptest::Request req;
        req.method = "GET";
        req.target = target;
        if (!cookie.empty()) req.headers = {{"Cookie", cookie}};
        return httptest::Send(port_, req);
    }
    // Exceptions are switched off for parsing, so a body that is not JSON gives a discarded value
    // instead of a parse error.
    static Json Envelope(const httptest::Reply& r) { return Json::parse(r.body, nullptr, false); }

    struct Started {
        std::string state, cookie, location;
    };
    // A start that the test expects to redirect; the provider's `state` and the state cookie.
    // WeChat's app source starts with "wechat?from=app&auth_id=x".
    static Started Start(const std::string& provider, const std::string& returnUrl = kReturn) {
        // "google" has no query yet and gets "?return_url=", while "wechat?from=app&auth_id=x"
        // already has one and gets "&return_url=".
        std::string sep = provider.find('?') == std::string::npos ? "?" : "&";
        auto r = Get("/oauth/" + provider + sep + "return_url=" + httpclient_encode(returnUrl), "domain=shop1.test");
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one. On a failed start the test goes on with
        // empty fields.
        EXPECT_EQ(r.status, 302) << r.body;
        Started s;
        s.location = r.Header("Location");
        s.state = QueryValue(s.location, "state");
        std::string set = r.Header("Set-Cookie");
        // Only "oauth_state=<state>" is kept, as a browser sends back the pair without its
        // attributes. A test of the attributes must read the raw header instead.
        s.cookie = set.substr(0, set.find(';'));
        return s;
    }
    static std::string httpclient_encode(const std::string& s) {
        std::string out;
        // The loop variable is unsigned because isalnum is undefined for negative values, and a
        // signed byte of UTF-8 text would also print as more than two hex digits. For example ':'
        // becomes "%3A".
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                // Room for '%', two hex digits and the terminating zero.
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
        return out;
    }
    // State and cookie are passed separately, which lets a test pair them wrongly or leave the
    // cookie out. The code goes into the address unencoded, so it must be made of URL-safe
    // characters.
    static httptest::Reply Callback(const std::string& provider, const Started& s, const std::string& code) {
        return Get("/oauth/" + provider + "/callback?code=" + code + "&state=" + s.state, s.cookie);
    }
    // The member a redirect's token names; 0 when the reply is no token redirect.
    static int64_t TokenMember(const httptest::Reply& r, const std::string& returnUrl = kReturn) {
        std::string loc = r.Header("Location");
        // rfind with position 0 is a starts-with test. An error envelope comes with status 200 and
        // therefore gives 0, which is why callers check for an id above 0.
        if (r.status != 302 || loc.rfind(returnUrl, 0) != 0) return 0;
        // Parsing with the storefront key also checks that the token was signed for members of the
        // shop.
        Json claims = jwt::ParseToken(QueryValue(loc, "token"), jwt::SignKey(jwt::kMallSign));
        EXPECT_EQ(claims.value("lang", ""), "zh-CN");
        EXPECT_EQ(claims.value("zone", ""), "CST");
        return claims["id"].get<int64_t>();
    }

    // These are static because googletest builds a new fixture object for each test, and because
    // the static Provider handler has to reach them as well.
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline testsupport::FakeHttpServer* idp_ = nullptr;
    // Atomic, as the test sets it while the fake server's handler reads it without taking the
    // lock.
    static inline std::atomic<bool> tokenFails_{false};
    // Guards users_, which the tests write and Provider reads.
    static inline std::mutex mu_;
    static inline std::map<std::string, Json> users_;
    static inline std::string prefix_;
    static inline std::string cfgPath_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
};

// The id ends up as third_userid and the name as the new member's nick. The verified flag is
// Google's own claim about the address, which decides whether it may link to an existing member.
Json GoogleUser(const std::string& id, const std::string& email, bool verified) {
    return {{"id", id},          {"verified_email", verified}, {"email", email},   {"name", "Ann Lee"},
            {"given_name", "Ann"}, {"family_name", "Lee"},     {"picture", "p.png"}, {"locale", "en"}};
}

TEST_F(Oauth, StartChecksTheReturnAddressAndRedirectsWithState) {
    // A foreign host, an address without a scheme, and a script address: each must be refused
    // before any redirect is sent.
    for (const char* bad : {"https://evil.test/x", "shop1.test/x", "javascript:alert(1)"}) {
        auto r = Get(std::string("/oauth/google?return_url=") + httpclient_encode(bad));
        // Refusals are sent with HTTP 200, and the failure shows only in the envelope's code.
        EXPECT_EQ(r.status, 200) << bad;
        EXPECT_EQ(Envelope(r)["code"], 1) << bad;
        EXPECT_EQ(Envelope(r)["message"], "回调地址错误") << bad;
        EXPECT_FALSE(r.HasHeader("Location"));
    }
    EXPECT_EQ(Envelope(Get("/oauth/google"))["message"], "回调地址不能为空");

    Started s = Start("google");
    EXPECT_EQ(s.location.rfind(idp_->BaseUrl() + "/o/oauth2/auth?", 0), 0u) << s.location;
    EXPECT_EQ(QueryValue(s.location, "client_id"), "cid-1");
    // QueryValue does not decode, so the expected value is written in its encoded form.
    EXPECT_EQ(QueryValue(s.location, "redirect_uri"), "https%3A%2F%2Fapi.test%2Foauth%2Fgoogle%2Fcallback");
    EXPECT_EQ(QueryValue(s.location, "response_type"), "code");
    EXPECT_EQ(QueryValue(s.location, "access_type"), "offline");
    EXPECT_NE(QueryValue(s.location, "scope").find("userinfo.email"), std::string::npos);
    EXPECT_EQ(s.state.size(), 32u);
    EXPECT_EQ(s.cookie, "oauth_state=" + s.state);
    // Asked again directly, because Start drops the cookie's attributes.
    auto r = Get("/oauth/google?return_url=" + httpclient_encode(kReturn));
    std::string set = r.Header("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    // The provider's redirect back is a cross-site top-level navigation. Lax still sends the
    // cookie there, whereas Strict would hold it back and the callback would find no state to
    // compare.
    EXPECT_NE(set.find("SameSite=Lax"), std::string::npos);
    EXPECT_NE(set.find("Secure"), std::string::npos);

    Started ms = Start("microsoft");
    EXPECT_EQ(ms.location.rfind(idp_->BaseUrl() + "/common/oauth2/v2.0/authorize?", 0), 0u) << ms.location;
    EXPECT_EQ(QueryValue(ms.location, "scope"), "User.Read");
}

TEST_F(Oauth, CallbackRefusesUnknownUsedOrForeignState) {
    User("c1", GoogleUser("g-1", "ann@example.com", true));
    Started s = Start("google");
    // State and cookie agree here, but the server never issued the value, so a match between the
    // two is not enough.
    Started forged{std::string(32, 'a'), "oauth_state=" + std::string(32, 'a'), ""};
    Started noCookie{s.state, "", ""};
    Started otherCookie{s.state, "oauth_state=" + std::string(32, 'b'), ""};
    // The last two use the genuine state, and the sign-in after the loop still succeeds with it. A
    // refused attempt therefore must not use the state up.
    for (const Started& bad : {forged, noCookie, otherCookie}) {
        auto r = Callback("google", bad, "c1");
        EXPECT_EQ(Envelope(r)["message"], "invalid state");
    }
    EXPECT_GT(TokenMember(Callback("google", s, "c1")), 0);
    EXPECT_EQ(Envelope(Callback("google", s, "c1"))["message"], "invalid state");  // used
    // A Google state does not finish a Microsoft sign-in.
    Started g = Start("google");
    // The cookie matches and the state is unused, so only the provider it was issued for can cause
    // the refusal.
    EXPECT_EQ(Envelope(Callback("microsoft", g, "c1"))["message"], "invalid state");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "1");
}

TEST_F(Oauth, GoogleSignInRegistersOnceAndSignsInAgain) {
    User("c1", GoogleUser("g-1", "ann@example.com", true));
    auto r = Callback("google", Start("google"), "c1");
    int64_t id = TokenMember(r);
    ASSERT_GT(id, 0) << r.body;
    // The Location header carries the token, so the reply must stay out of caches and the address
    // must not leak in a Referer header.
    EXPECT_EQ(r.Header("Cache-Control"), "no-store");
    EXPECT_EQ(r.Header("Referrer-Policy"), "no-referrer");
    std::string mid = std::to_string(id);
    EXPECT_EQ(One("SELECT email FROM mall_members WHERE member_id = " + mid), "ann@example.com");
    EXPECT_EQ(One("SELECT nick FROM mall_members WHERE member_id = " + mid), "Ann Lee");
    EXPECT_EQ(One("SELECT CONCAT(member_id, ' ', email, ' ', given_name) FROM mall_oauth_google WHERE third_userid = 'g-1'"),
              mid + " ann@example.com Ann");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member WHERE shop_id = 1 AND member_id = " + mid), "1");
    // Its password is random: no empty or known password signs in.
    EXPECT_NE(One("SELECT password FROM mall_members WHERE member_id = " + mid), "");

    // Start fetches a new state while the code stays the same, so Google returns the same user and
    // the stored link has to be found by third_userid.
    EXPECT_EQ(TokenMember(Callback("google", Start("google"), "c1")), id);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_oauth_google"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member"), "1");

    // A return address with a query gets "&token=".
    std::string withQuery = "https://shop1.test/account?tab=2";
    auto q = Callback("google", Start("google", withQuery), "c1");
    EXPECT_EQ(q.Header("Location").rfind(withQuery + "&token=", 0), 0u) << q.Header("Location");
}

TEST_F(Oauth, GoogleEmailLinksOnlyVerifiedToVerified) {
    // The 1 and 0 are email_verify_status: v is a member with a verified address, u one without.
    db_->Exec("INSERT INTO mall_members (email, salt, password, email_verify_status) VALUES "
              "('v@example.com', 'abcdef', 'x', 1), ('u@example.com', 'abcdef', 'x', 0)");
    std::string verifiedId = One("SELECT member_id FROM mall_members WHERE email = 'v@example.com'");
    User("v", GoogleUser("g-v", "v@example.com", true));
    // The token names the existing member, so this sign-in adds a link and no new member.
    EXPECT_EQ(std::to_string(TokenMember(Callback("google", Start("google"), "v"))), verifiedId);
    EXPECT_EQ(One("SELECT member_id FROM mall_oauth_google WHERE third_userid = 'g-v'"), verifiedId);

    struct Case {
        const char* code;
        Json user;
    } refused[] = {
        {"u", GoogleUser("g-u", "u@example.com", true)},    // the member's e-mail is unverified
        {"v2", GoogleUser("g-v2", "v@example.com", false)},  // Google does not vouch for it
    };
    // Each case breaks one side of the rule. The answer is code 7004 and not a second member with
    // the same address, as the counts below confirm.
    for (const auto& c : refused) {
        User(c.code, c.user);
        auto r = Callback("google", Start("google"), c.code);
        EXPECT_EQ(Envelope(r)["code"], 7004) << c.code << r.body;
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_oauth_google"), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "2");

    // An unverified e-mail nobody holds is not given to the new member.
    User("n", GoogleUser("g-n", "new@example.com", false));
    int64_t id = TokenMember(Callback("google", Start("google"), "n"));
    ASSERT_GT(id, 0);
    // The sign-in itself succeeds, and only the address is withheld from the member's row.
    EXPECT_NE(One("SELECT email FROM mall_members WHERE member_id = " + std::to_string(id)), "new@example.com");
}

TEST_F(Oauth, FailuresWriteNothing) {
    User("c1", GoogleUser("g-1", "ann@example.com", true));
    tokenFails_ = true;
    auto r = Callback("google", Start("google"), "c1");
    EXPECT_EQ(Envelope(r)["code"], 1);
    // The provider's own error text is passed on in the message.
    EXPECT_NE(Envelope(r)["message"].get<std::string>().find("invalid_grant"), std::string::npos) << r.body;
    tokenFails_ = false;
    // An unknown user: the user-info call fails.
    EXPECT_EQ(Envelope(Callback("google", Start("google"), "nobody"))["code"], 1);
    // The shop's e-mail channel is off.
    Registry(R"({"email":{"enable":false,"verify":false},"phone":{"enable":true,"verify":false}})");
    // The same user and code would sign in under the default settings, so the refusal comes from
    // the shop's registration setting alone.
    EXPECT_EQ(Envelope(Callback("google", Start("google"), "c1"))["code"], 7014);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_oauth_google"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member"), "0");
}

TEST_F(Oauth, MicrosoftPrincipalNameNeverLinks) {
    db_->Exec("INSERT INTO mall_members (email, salt, password, email_verify_status) VALUES "
              "('boss@example.com', 'abcdef', 'x', 1)");
    std::string existing = One("SELECT member_id FROM mall_members");
    // Both the principal name and the mail equal the address of a verified member, the strongest
    // case for a link, and still a new member is expected.
    User("m", Json{{"id", "ms-1"},
                   {"displayName", "Boss"},
                   {"surname", "B"},
                   {"givenName", "Bo"},
                   {"userPrincipalName", "boss@example.com"},
                   {"businessPhones", {"+1 555"}},
                   {"mail", "boss@example.com"}});
    int64_t id = TokenMember(Callback("microsoft", Start("microsoft"), "m"));
    ASSERT_GT(id, 0);
    EXPECT_NE(std::to_string(id), existing);
    // The phones are stored as JSON text, hence the brackets and quotes in the expected value.
    EXPECT_EQ(One("SELECT CONCAT(member_id, ' ', business_phones) FROM mall_oauth_microsoft WHERE third_userid = 'ms-1'"),
              std::to_string(id) + R"( ["+1 555"])");
    EXPECT_EQ(TokenMember(Callback("microsoft", Start("microsoft"), "m")), id);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "2");
}

TEST_F(Oauth, DisabledAndUnsupportedProvidersAreRefused) {
    User("c1", GoogleUser("g-1", "ann@example.com", true));
    // Both states are issued while the providers are enabled, so the callbacks below show that a
    // sign-in already under way is refused after the switch.
    Started g = Start("google");
    Started m = Start("microsoft");
    Providers(false);
    std::string ret = httpclient_encode(kReturn);
    // The plain paths are wrapped in std::string because the elements of a braced list in a
    // range-for must all have one type.
    for (const std::string& path :
         {"/oauth/google?return_url=" + ret, "/oauth/google/callback?code=c1&state=" + g.state,
          "/oauth/microsoft?return_url=" + ret, "/oauth/microsoft/callback?code=c1&state=" + m.state,
          "/oauth/wechat?from=app&auth_id=x&return_url=" + ret, "/oauth/wechat?from=web&auth_id=x&return_url=" + ret,
          "/oauth/wechat/callback?code=c1&state=" + g.state, std::string("/oauth/facebook"),
          std::string("/oauth/facebook/callback"), std::string("/oauth/twitter"), std::string("/oauth/twitter/callback")}) {
        // Google's cookie goes with every path, even Microsoft's callback, where it does not match
        // the state. Getting "not support" there rather than "invalid state" shows that the
        // provider is checked first.
        auto r = Get(path, g.cookie + "; domain=shop1.test");
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(Envelope(r)["message"], "oauth: not support") << path;
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "0");
}

TEST_F(Oauth, EmptyServerDomainStopsStartUp) {
    // The new file takes over as the active config, so InitOauth reads the empty domain from it.
    std::string other = testsupport::WriteTestConfig(db_->Name(), prefix_, "", "  domain: \"\"\n");
    model::Context ctx = model::Context::Background();
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        logic::mall::InitOauth(ctx);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "server.domain not set");
    }
    // The suite's own config is made active again before the second one is deleted, and InitOauth
    // then runs once more so that later tests find the providers set up.
    cfgutil::SetPath(cfgPath_);
    fs::remove_all(fs::path(other).parent_path());
    logic::mall::InitOauth(ctx);
}

// The WeChat authorization page for a state, parameters in alphabetical order.
std::string WechatPage(const std::string& base, const std::string& state) {
    return base + "/connect/oauth2/authorize?appid=wx-app&redirect_uri=https%3A%2F%2Fapi.test%2Foauth%2Fwechat%2Fcallback"
                  "&response_type=code&scope=snsapi_userinfo&state=" + state + "#wechat_redirect";
}

// What zbarimg reads in the PNG; the test fails when zbarimg is not installed.
std::string ReadQr(const std::string& png) {
    // system returns 0 only when the shell finds the program. A missing tool is reported as a
    // failure, so the check is not silently skipped.
    if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "zbarimg is missing: install zbar-tools (scripts/setup)";
        return {};
    }
    fs::path file = fs::temp_directory_path() / (testsupport::UniqueName("qr_") + ".png");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before zbarimg opens it.
    std::ofstream(file, std::ios::binary) << png;
    std::string out;
    // With --raw the tool prints just the decoded text, without the symbol type in front. The line
    // end it adds is trimmed below.
    if (FILE* p = ::popen(("zbarimg --raw -q " + file.string()).c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    fs::remove(file);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Width and height of a PNG from its header chunk.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type. Width is therefore at byte 16 and height at byte 20, and 24 bytes are needed. Anything
    // else gives 0 by 0.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    // PNG numbers are big-endian: the bytes 00 00 01 00 give 256. The cast to unsigned char keeps
    // a byte of 0x80 or more from being sign-extended into the higher bits.
    auto be = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {be(16), be(20)};
}

TEST_F(Oauth, WechatStartValidatesItsFields) {
    std::string ret = "&return_url=" + httpclient_encode(kReturn);
    struct Case {
        std::string target, message;
    } cases[] = {
        {"/oauth/wechat?auth_id=x" + ret, "来源不能为空"},
        {"/oauth/wechat?from=app&auth_id=x", "回调地址不能为空"},
        {"/oauth/wechat?from=app" + ret, "来源不能为空"},
        {"/oauth/wechat/check", "来源不能为空"},
        {"/oauth/wechat?from=tv&auth_id=x" + ret, "tv来源不合法"},
        {"/oauth/wechat?from=app&auth_id=x&return_url=https%3A%2F%2Fevil.test%2F", "回调地址错误"},
        {"/oauth/wechat?from=web&auth_id=x&return_url=https%3A%2F%2Fevil.test%2F", "回调地址错误"},
    };
    // The third case shows that a missing auth_id gives the same message as a missing source, and
    // the fifth that an unknown source is named in the message.
    for (const auto& c : cases) {
        auto r = Get(c.target, "domain=shop1.test");
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(Envelope(r)["message"], c.message) << c.target;
        // A refused start must not leave a state cookie behind.
        EXPECT_FALSE(r.HasHeader("Set-Cookie")) << c.target;
    }
}

TEST_F(Oauth, WechatAppSignsInThroughTheRedirect) {
    // Each call begins a fresh sign-in, needed because a state works for one callback only.
    auto start = [&] {
        Started s = Start("wechat?from=app&auth_id=x");
        EXPECT_EQ(s.location, WechatPage(idp_->BaseUrl(), s.state));
        EXPECT_EQ(s.cookie, "oauth_state=" + s.state);
        return s;
    };
    Started noCookie = start();
    noCookie.cookie.clear();
    EXPECT_EQ(Envelope(Callback("wechat", noCookie, "u1"))["message"], "invalid state");
    // State and cookie are valid here, so the failure comes from WeChat's errcode, and its text is
    // replaced by a general message.
    EXPECT_EQ(Envelope(Callback("wechat", start(), "bad"))["message"], "出错啦");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "0");

    auto r = Callback("wechat", start(), "u1");
    int64_t first = TokenMember(r);
    ASSERT_GT(first, 0) << r.body;
    EXPECT_EQ(r.Header("Cache-Control"), "no-store");
    std::string mid = std::to_string(first);
    // The token reply holds an openid but no name, so the new member gets a fixed nick.
    EXPECT_EQ(One("SELECT nick FROM mall_members WHERE member_id = " + mid), "微信用户");
    EXPECT_EQ(One("SELECT member_id FROM mall_oauth_wechat WHERE openid = 'o-u1'"), mid);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member WHERE shop_id = 1 AND member_id = " + mid), "1");

    int64_t second = TokenMember(Callback("wechat", start(), "u2"));
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The openid "o-u1" is already linked, so the first member is found again and both counts stay
    // at 2.
    EXPECT_EQ(TokenMember(Callback("wechat", start(), "u1")), first);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_oauth_wechat"), "2");
}

TEST_F(Oauth, WechatWebHandsTheTokenToThePollingPage) {
    // The client sends an auth_id of its own. The server must answer with one it made, or a client
    // could choose the key under which the token is later collected.
    auto r = Get("/oauth/wechat?from=web&auth_id=chosen-by-client&return_url=" + httpclient_encode(kReturn));
    Json data = Envelope(r)["data"];
    ASSERT_EQ(Envelope(r)["code"], 0) << r.body;
    EXPECT_FALSE(r.HasHeader("Set-Cookie"));
    EXPECT_EQ(data["link"], "");
    std::string authId = data["auth_id"].get<std::string>();
    EXPECT_EQ(authId.size(), 32u);
    std::string qr = data["qr_code"].get<std::string>();
    const std::string prefix = "data:image/jpg;base64,";
    ASSERT_EQ(qr.rfind(prefix, 0), 0u) << qr.substr(0, 40);
    auto png = utility::Base64Decode(qr.substr(prefix.size()));
    // Fatal, because the decoded image is dereferenced right after.
    ASSERT_TRUE(png);
    EXPECT_EQ(PngSize(*png), std::make_pair(256u, 256u));
    std::string page = ReadQr(*png);
    // The state is taken from the scanned address and the cookie left empty, as the phone that
    // scans the code is not the browser that shows it.
    Started s{QueryValue(page, "state"), "", page};
    EXPECT_EQ(s.state.size(), 32u);
    EXPECT_EQ(page, WechatPage(idp_->BaseUrl(), s.state));

    auto check = [&](const std::string& id) { return Envelope(Get("/oauth/wechat/check?auth_id=" + id)); };
    // Nobody has authorised yet, so polling with the right id gives the same answer as polling
    // with an unknown one.
    EXPECT_EQ(check(authId)["message"], "authorization failed");
    EXPECT_EQ(check("chosen-by-client")["message"], "authorization failed");

    // The phone's callback carries no cookie of the page.
    auto cb = Callback("wechat", s, "w1");
    EXPECT_EQ(cb.status, 200);
    EXPECT_EQ(Envelope(cb)["code"], 0) << cb.body;
    // The phone gets neither token nor redirect; the token waits in Redis for the page that holds
    // the auth_id.
    EXPECT_TRUE(Envelope(cb)["data"].is_null());
    EXPECT_FALSE(cb.HasHeader("Location"));
    // TTL counts in seconds and is negative for a missing key or one without expiry. The range
    // accepts a lifetime of 300 seconds with up to 9 already gone.
    int64_t ttl = redisservice::DefaultPool()->Command("TTL", redisservice::Key{"wechat_oauth_" + authId}).integer;
    EXPECT_GT(ttl, 290);
    EXPECT_LE(ttl, 300);
    EXPECT_EQ(Envelope(Callback("wechat", s, "w1"))["message"], "invalid state");

    // The first check after the callback collects the token. The last line of the test shows that
    // a second one finds nothing, so the token is handed out once.
    auto got = Get("/oauth/wechat/check?auth_id=" + authId);
    EXPECT_EQ(got.Header("Cache-Control"), "no-store");
    Json claims = jwt::ParseToken(Envelope(got)["data"].value("access_token", ""), jwt::SignKey(jwt::kMallSign));
    EXPECT_EQ(claims.value("lang", ""), "zh-CN");
    EXPECT_EQ(claims.value("zone", ""), "CST");
    EXPECT_EQ(std::to_string(claims["id"].get<int64_t>()), One("SELECT member_id FROM mall_oauth_wechat WHERE openid = 'o-w1'"));
    EXPECT_EQ(check(authId)["message"], "authorization failed");
}

TEST(QrCode, RefusesTextBeyondTheImage) {
    EXPECT_EQ(PngSize(qrcode::Png("x", 256)), std::make_pair(256u, 256u));
    // The largest QR code holds 2953 bytes in byte mode, which lowercase letters require, so 3000
    // cannot fit.
    EXPECT_THROW(qrcode::Png(std::string(3000, 'a'), 256), std::runtime_error);
    // The smallest QR code is 21 modules wide, so 20 pixels cannot give each module even one.
    EXPECT_THROW(qrcode::Png("x", 20), std::runtime_error);
}

}  // namespace
}  // namespace oauth_oauth_test
