// Tokens, the console and storefront guards and the merchant login, end to end: a real server
// on a free port over a scratch database with the schema and a Redis key prefix of its own.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "app/com/captcha/captcha.h"
#include "app/com/jwt/ended.h"
#include "app/com/jwt/jwt.h"
#include "app/controller/adminController/base.h"
#include "app/dao/admin_configs.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/http/bind.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/private_redis.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

namespace auth_auth_test {
namespace {

using Json = nlohmann::ordered_json;
using redisservice::Key;

// The two keys differ so that a token signed for one side fails the signature check of the other.
constexpr const char* kSign = "console-key-for-tests-0123456789abcdef";
constexpr const char* kMallSign = "storefront-key-for-tests-0123456789abcd";
// The answer that Login plants in the captcha store; its wrong attempt sends "wxyz" instead.
constexpr const char* kCaptcha = "abcd";

// The storefront section names neither a lifetime nor a version, so tests of storefront tokens see
// the defaults, while the console has 3600 seconds and version 2.5.
std::string JwtYaml(bool multiPort) {
    return std::string("jwt:\n  sign: \"") + kSign +
           "\"\n  version: \"2.5\"\n  expires: 3600\n  multiPort: " + (multiPort ? "true" : "false") +
           "\njwtmall:\n  sign: \"" + kMallSign + "\"\n";
}

// The caller as the guards left it, written by the probe handlers.
void WhoAmI(http::Request& r) {
    // Stays an empty object when the guards left no caller and no variables; the reply is then the
    // bare word "none", which is not JSON.
    Json out = Json::object();
    model::Context* c = r.Context();
    if (c && c->User) {
        const model::Identity& u = *c->User;
        out = {{"id", u.Id},     {"shop_id", u.ShopId},  {"username", u.Username}, {"realname", u.RealName},
               {"role", u.Role}, {"expires", u.Expires}, {"exp", u.Exp},           {"app", u.App},
               {"lang", u.Lang}, {"zone", u.Zone},       {"module", c->Module}};
    }
    // any_cast by value throws unless the variable holds exactly an int64_t, so this also pins the
    // type the console guard stores.
    if (const std::any* v = r.Var("ROLE_ID")) out["role_var"] = std::any_cast<int64_t>(*v);
    if (r.Var("user")) out["user_var"] = true;
    r.Reply().Write(out.empty() ? "none" : out.dump());
}

// The empty field tuple means the request binds no parameters; the shop can come only from the
// caller's context.
struct ShopIdReq {
    static constexpr rec::Route route{"/shop-id", "GET", "test", "the caller's shop"};
    static constexpr auto fields = std::tuple{};
};
struct ShopIdRes {
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"shop_id", &ShopIdRes::shop_id}};
};
// For a caller without a shop GetShopId does not return normally: the client gets an envelope with
// code 61, as the test of kate's login shows.
ShopIdRes ShopIdOf(model::Context& ctx, const ShopIdReq&) { return {adminController::GetShopId(ctx)}; }

// Server, scratch database and captured log are shared by the whole suite, while SetUp restores
// the settings and empties the account tables and Redis before each test. A test that changes
// other tables must clean up for itself.
class Auth : public ::testing::Test {
protected:
    // The order matters: the configuration is built from the database's name and the key prefix,
    // and the services and the server start on that configuration.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("auth_") + ":";
        Configure(true);
        internal::RegisterServices();
        // Every log line of the suite, to show that no secret reaches the log.
        spdlog::default_logger()->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_));
        model::Context ctx = model::Context::Background();
        // The paths are written without the group's "/admin". "/open-probe" is listed and
        // "/whoami" is not, so the same handler can be reached on both sides of the login rule.
        dao::AdminConfigs.SetValue(ctx, "router.admin.exceptLogin",
                                   R"(["/login/captcha","/login/sign","/login/logout","/open-probe"])");

        // The callback adds probe routes to the server's own router, so they run behind the real
        // guards next to the real login and logout. The server is released into a raw pointer that
        // TearDownTestSuite deletes.
        server_ = testsupport::StartServer("/nonexistent", [](http::RouterGroup& root) {
                      root.Group("/admin", [](http::RouterGroup& g) {
                          // The guard belongs to this group alone, so the storefront group below
                          // is judged by its own guard and never by this one.
                          g.Middleware("AdminAuth", middleware::AdminAuth);
                          g.ALL("/whoami", WhoAmI);
                          g.ALL("/open-probe", WhoAmI);
                          g.bind(&ShopIdOf);
                      });
                      root.Group("/mall", [](http::RouterGroup& g) {
                          g.Middleware("MallAuth", middleware::MallAuth);
                          g.ALL("/whoami", WhoAmI);
                      });
                  }).release();
        port_ = server_->Port();
    }
    // The server is stopped before Redis is cleared and the database released, so no request can
    // still be using them or write new keys.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        ClearRedis();
        delete db_;
        db_ = nullptr;
    }
    // Tests switch multiPort off or replace the keys, so each one starts again from the standard
    // settings, whatever the one before left.
    void SetUp() override {
        Configure(true);
        db_->Exec("DELETE FROM admin_member; DELETE FROM mall_shops;");
        ClearRedis();
    }

    // Needs db_ and prefix_ to be set. The database layer has to be told to reload; the token
    // settings follow the written file by themselves, as the tests that call WriteTestConfig alone
    // rely on.
    static void Configure(bool multiPort) {
        testsupport::WriteTestConfig(db_->Name(), prefix_, JwtYaml(multiPort));
        db::DB().Reload();
    }
    // The pattern goes to Redis as plain text, so the prefix is added by hand, and the names
    // returned carry it as well.
    static std::vector<std::string> RedisKeys(const std::string& pattern) {
        std::vector<std::string> keys;
        for (const auto& e : redisservice::DefaultPool()->Command("KEYS", prefix_ + pattern).elements)
            keys.push_back(e.str);
        return keys;
    }
    // These names already hold the prefix, so they are passed as plain strings and not wrapped in
    // Key, which is for names without it. Limiting the deletion to the prefix spares other users
    // of the same Redis.
    static void ClearRedis() {
        for (const auto& k : RedisKeys("*")) redisservice::DefaultPool()->Command("DEL", k);
    }
    static bool RedisHas(const std::string& key) {
        return redisservice::DefaultPool()->Command("EXISTS", Key{key}).integer > 0;
    }
    // A missing key reads as an empty string; use RedisHas where the difference matters.
    static std::string RedisGet(const std::string& key) {
        return redisservice::DefaultPool()->Command("GET", Key{key}).Text().value_or("");
    }

    // A merchant account; answers its id.
    static int64_t Seed(const std::string& name, const std::string& hash, const std::string& salt,
                        const std::string& status = "1") {
        // The values are joined into the SQL unescaped, so names, hashes and salts must hold no
        // quote. The fixed values are ones the tests look for: 3 visits, last login at 1000, role
        // 2, and the two marker strings that must never show up in a reply.
        db_->Exec(
            "INSERT INTO admin_member (username, password_hash, salt, auth_key, password_reset_token, "
            "realname, "
            "email, mobile, visit_count, last_time, last_ip, role, status) VALUES ('" +
            name + "', '" + hash + "', '" + salt + "', 'old-auth-key', 'reset-token', 'Real " + name +
            "', '" + name + "@example.com', '13800000000', 3, 1000, '198.51.100.7', 2, '" + status + "')");
        // The id is looked up by name, so a name may be seeded once per test. If the row is
        // missing, Query gives "" and stoll throws, which ends the test here.
        return std::stoll(Query("SELECT id FROM admin_member WHERE username = '" + name + "'"));
    }
    // Takes the first column of the first row; no row and a NULL both come back as an empty
    // string.
    static std::string Query(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        return rows.empty() ? "" : rows[0][0].value_or("");
    }

    static httptest::Reply Call(const std::string& method, const std::string& target,
                                const std::string& body = "",
                                std::vector<std::pair<std::string, std::string>> headers = {}) {
        // The headers come in by value, so the content type can be appended to the caller's list
        // before it is moved into the request.
        httptest::Request req;
        req.method = method;
        req.target = target;
        req.body = body;
        if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
        req.headers = std::move(headers);
        return httptest::Send(port_, req);
    }
    // Refusals also arrive with status 200, so the outcome is in the envelope's code. A body that
    // is not JSON gives a discarded value and no parse exception. The status check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    static Json Envelope(const httptest::Reply& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // A captcha works once, so every call stores its answer under a fresh id. With rightCode false
    // the id is still known and only the code is wrong.
    static Json Login(const std::string& user, const std::string& pass, bool rightCode = true) {
        std::string cid = testsupport::UniqueName("cid");
        captcha::DefaultStore().Put(cid, kCaptcha);
        Json body = {
            {"username", user}, {"password", pass}, {"cid", cid}, {"code", rightCode ? kCaptcha : "wxyz"}};
        return Envelope(Call("POST", "/admin/login/sign", body.dump()));
    }
    // Returns the raw reply, because the whoami probe writes its JSON without an envelope.
    static httptest::Reply WithToken(const std::string& target, const std::string& token) {
        return Call("GET", target, "", {{"Authorization", "Bearer " + token}});
    }
    // An empty token sends no Authorization header at all, which is the case of a caller who never
    // logged in.
    static Json Refusal(const std::string& target, const std::string& token) {
        return Envelope(token.empty() ? Call("GET", target) : WithToken(target, token));
    }

    // Holds everything logged since the suite began, as the stream is not emptied between tests. A
    // search for a missing text therefore covers earlier tests too, and a search for an expected
    // one needs a text that no earlier test logs.
    static std::string Logs() {
        spdlog::default_logger()->flush();
        return logs_.str();
    }

    // The log sink keeps a reference to this stream and stays in the default logger after the
    // suite, so the stream must not be a local or a member of one test.
    static inline std::ostringstream logs_;
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
};

TEST_F(Auth, LoginAnswersIdentityAndRecordedTokenWithTheConsoleClaims) {
    int64_t id = Seed("alice", password::Hash("s3cret-pass"), "");
    // The shop's id is assigned by the database, so it is read back for comparison and not
    // assumed.
    db_->Exec("INSERT INTO mall_shops (user_id, title) VALUES (" + std::to_string(id) + ", 'Alice shop')");
    std::string shopId = Query("SELECT shop_id FROM mall_shops WHERE user_id = " + std::to_string(id));

    Json env = Login("alice", "s3cret-pass");
    ASSERT_EQ(env["code"], 0) << env.dump();
    const Json& d = env["data"];
    EXPECT_EQ(d["id"], id);
    EXPECT_EQ(d["shop_id"], std::stoll(shopId));
    EXPECT_EQ(d["username"], "alice");
    EXPECT_EQ(d["realname"], "Real alice");
    EXPECT_EQ(d["role"], 2);
    EXPECT_EQ(d["app"], "admin");
    EXPECT_EQ(d["expires"], 3600);
    // Read after the login, so a slow login makes it a little later than the server's own clock
    // reading; the tolerance of 5 seconds covers that.
    int64_t now = std::time(nullptr);
    EXPECT_NEAR(d["exp"].get<double>(), static_cast<double>(now + 3600), 5);
    // The previous login's statistics.
    EXPECT_EQ(d["visit_count"], 3);
    EXPECT_EQ(d["last_time"], 1000);
    EXPECT_EQ(d["last_ip"], "198.51.100.7");
    // These two are left out of the reply altogether, although pmember_id is among the token's
    // claims below.
    EXPECT_FALSE(d.contains("lang"));
    EXPECT_FALSE(d.contains("pmember_id"));
    std::string token = d["token"];

    // Parsing with the console key also proves the signature, since a token under another key
    // throws here.
    Json claims = jwt::ParseToken(token, kSign);
    std::set<std::string> keys;
    for (auto it = claims.begin(); it != claims.end(); ++it) keys.insert(it.key());
    // The whole set is compared, so a claim added to or dropped from the console token fails this
    // test and has to be entered here.
    EXPECT_EQ(keys,
              (std::set<std::string>{"id", "shop_id", "sub_member_id", "pmember_id", "username", "realname",
                                     "avatar", "email", "mobile", "last_time", "last_ip", "exp", "expires",
                                     "app", "role", "visit_count", "is_refresh", "jwt_version"}));
    EXPECT_EQ(claims["jwt_version"], "2.5");
    EXPECT_EQ(claims["is_refresh"], false);
    EXPECT_EQ(claims["avatar"], "");

    // Two records belong together: the token is stored under its MD5, and the account's bind key
    // holds the name of that record, not the token itself.
    std::string tokenKey = "jwtToken:" + jwt::Md5Hex(token);
    EXPECT_EQ(RedisGet(tokenKey), token);
    EXPECT_EQ(RedisGet("jwtUserBind:admin:" + std::to_string(id)), tokenKey);

    // The row holds this login.
    auto row = testsupport::QueryText(
        *db_, "SELECT visit_count, last_ip, auth_key, last_time FROM admin_member WHERE id = " +
                  std::to_string(id));
    // The reply gave the count before this login, 3; the row has already moved on to 4.
    EXPECT_EQ(row[0][0], "4");
    EXPECT_EQ(row[0][1], "127.0.0.1");
    // The row keeps the MD5 of the token's MD5, so it matches neither the token nor the hash used
    // in its Redis key.
    EXPECT_EQ(row[0][2], jwt::Md5Hex(jwt::Md5Hex(token)));
    EXPECT_NEAR(std::stod(row[0][3].value_or("0")), static_cast<double>(now), 5);

    // The token opens the console group and carries the caller.
    Json who = Json::parse(WithToken("/admin/whoami", token).body);
    // The caller here is what the guard rebuilt from the token, so this closes the circle from
    // login to a guarded handler.
    EXPECT_EQ(who["id"], id);
    EXPECT_EQ(who["module"], "admin");
    EXPECT_EQ(who["role_var"], 2);
    EXPECT_EQ(Envelope(WithToken("/admin/shop-id", token))["data"]["shop_id"], std::stoll(shopId));
}

// The account has a salt as well as a hash, so that each of the secret columns holds something
// that could leak.
TEST_F(Auth, NoReplyCarriesAccountSecrets) {
    Seed("bob", password::Hash("pw-bob-123"), "salt01");
    Json env = Login("bob", "pw-bob-123");
    ASSERT_EQ(env["code"], 0);
    std::string token = env["data"]["token"];
    for (const std::string& body : {env.dump(), WithToken("/admin/whoami", token).body}) {
        // Field names in their quoted JSON form and the seeded values: the token's random signature
        // may well hold a bare word such as "salt", never a quote.
        for (const char* secret :
             {"\"password_hash\"", "\"salt\"", "\"auth_key\"", "\"password_reset_token\"", "salt01",
              "reset-token", "$argon2id$", "old-auth-key"})
            EXPECT_EQ(body.find(secret), std::string::npos) << secret << " in " << body;
    }
}

TEST_F(Auth, LoginRefusalsInTheirOrder) {
    std::string salt = "Ab12Cd";
    Seed("carol", password::Hash("right-pass"), "");
    // Status "2" is the disabled account; its password is right, so the status alone can refuse
    // it.
    Seed("dave", password::Hash("right-pass"), "", "2");
    // The hash was made with a salt that the row does not hold, so the password cannot be checked
    // in the old form.
    Seed("erin", jwt::Md5Hex(std::string("right-pass") + salt), "");  // old form without salt
    struct {
        const char* user;
        const char* pass;
        bool rightCode;
        // The expected codes show the order of the checks. carol's right password with a wrong
        // captcha gives 1104, so the captcha comes first. dave gives 7006 with a wrong password
        // and 7008 with the right one, so a disabled account is revealed only to someone who knows
        // its password. erin gets 7005, the same answer as an unknown name.
        int64_t code;
    } cases[] = {
        {"carol", "right-pass", false, 1104}, {"nobody", "right-pass", true, 7005},
        {"carol", "wrong-pass", true, 7006},  {"dave", "right-pass", true, 7008},
        {"dave", "wrong-pass", true, 7006},   {"erin", "right-pass", true, 7005},
    };
    for (const auto& c : cases) {
        Json env = Login(c.user, c.pass, c.rightCode);
        EXPECT_EQ(env["code"], c.code) << c.user << " " << c.pass << " " << env.dump();
        EXPECT_TRUE(env["data"].is_null());
    }
    // None of the refused logins may have recorded a token; this must be checked before the
    // successful login that follows.
    EXPECT_TRUE(RedisKeys("jwtToken:*").empty());
    // A used captcha does not verify twice; a missing field is named.
    std::string cid = testsupport::UniqueName("cid");
    captcha::DefaultStore().Put(cid, kCaptcha);
    // Built by hand and not through Login, which would store a new captcha for each call; here the
    // same id has to be sent twice.
    Json body = {{"username", "carol"}, {"password", "right-pass"}, {"cid", cid}, {"code", kCaptcha}};
    EXPECT_EQ(Envelope(Call("POST", "/admin/login/sign", body.dump()))["code"], 0);
    EXPECT_EQ(Envelope(Call("POST", "/admin/login/sign", body.dump()))["code"], 1104);
    Json missing = Envelope(Call("POST", "/admin/login/sign", R"({"password":"x","cid":"c","code":"d"})"));
    EXPECT_NE(missing["code"], 0);
    EXPECT_EQ(missing["message"], "用户名不能为空");
}

TEST_F(Auth, OldFormAccountIsRehashedAtFirstLogin) {
    std::string salt = "Zx98Qw";
    // The old form is the MD5 of the password followed directly by the salt.
    int64_t id = Seed("frank", jwt::Md5Hex(std::string("legacy-pass") + salt), salt);
    ASSERT_EQ(Login("frank", "legacy-pass")["code"], 0);
    std::string stored = Query("SELECT password_hash FROM admin_member WHERE id = " + std::to_string(id));
    // The prefix names the algorithm and its cost settings, so a change of those settings shows
    // here. After it come the random salt and the hash, which differ from run to run.
    EXPECT_TRUE(stored.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << stored;
    EXPECT_EQ(password::Verify("legacy-pass", stored, salt), password::Check::Ok);
    // This login is checked against the new hash, so it shows that the rewritten row still accepts
    // the same password, and the next line that it accepts no other.
    EXPECT_EQ(Login("frank", "legacy-pass")["code"], 0);
    EXPECT_EQ(Login("frank", "other-pass")["code"], 7006);
}

TEST_F(Auth, LoginFailingAfterTheTokenLeavesNoTokenBehind) {
    Seed("gina", password::Hash("gina-pass"), "");
    // The trigger refuses updates of the account row, which a login makes once it has its token.
    // The seeding above is an insert and is finished before the trigger exists.
    db_->Exec(
        "CREATE TRIGGER block_member_update BEFORE UPDATE ON admin_member FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'blocked'");
    Json env = Login("gina", "gina-pass");
    // Dropped before anything is judged, because the database is shared and a trigger left behind
    // would make later logins fail.
    db_->Exec("DROP TRIGGER block_member_update");
    EXPECT_EQ(env["code"], 2203) << env.dump();
    EXPECT_TRUE(env["data"].is_null());
    // The token had been recorded when the update failed, so the login has to take the record
    // back; otherwise a token nobody received would stay valid.
    EXPECT_TRUE(RedisKeys("jwtToken:*").empty());
    EXPECT_NE(Logs().find("blocked"), std::string::npos);    // the failure is logged ...
    EXPECT_EQ(Logs().find("gina-pass"), std::string::npos);  // ... without the password
}

TEST_F(Auth, NoSecretInTheLog) {
    std::string salt = "Qq11Ww";
    // An account in the old form takes the login through the rehash as well, the path on which
    // password, salt and stored hash are all handled.
    Seed("lena", jwt::Md5Hex(std::string("lena-pass") + salt), salt);
    Json env = Login("lena", "lena-pass");
    ASSERT_EQ(env["code"], 0);
    std::string token = env["data"]["token"];
    Login("lena", "lena-wrong");
    // One extra character spoils the signature, so this covers what is logged about a token that
    // is refused.
    Refusal("/admin/whoami", token + "x");
    Call("POST", "/admin/login/logout", "", {{"Authorization", token}});
    std::string logs = Logs();
    // The signature is searched for on its own too, as a log line with a shortened token could
    // hold it without holding the whole.
    for (const std::string& secret : {token, token.substr(token.rfind('.') + 1), std::string("lena-pass"),
                                      std::string("lena-wrong"), salt})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

TEST_F(Auth, ConsoleTokenRefusals) {
    Seed("hank", password::Hash("hank-pass"), "");
    std::string token = Login("hank", "hank-pass")["data"]["token"];
    Json claims = jwt::ParseToken(token, kSign);
    // Records a token the way the issuer does, so that only its signature is judged.
    auto recorded = [](const std::string& t) {
        // The record lasts 60 seconds, enough for the test. Without it a token could be refused
        // merely as unrecorded, and the case would prove nothing about its signature.
        redisservice::DefaultPool()->Command("SET", Key{jwt::TokenKey(t)}, t, "EX", 60);
        return t;
    };
    auto part = [](const Json& j) {
        std::string s = utility::Base64Encode(j.dump());
        while (!s.empty() && s.back() == '=') s.pop_back();
        // Tokens use the URL form of base64: no padding, "-" for "+" and "_" for "/". Without this
        // step the handmade headers would fail as malformed before their algorithm was looked at.
        for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return s;
    };
    // Cuts out the claims between the two dots. In "h.pp.s" the dots are at 1 and 4, so 4 - 1 - 1
    // = 2 characters are taken from position 2.
    std::string body = token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1);
    Json expired = claims;
    expired["exp"] = std::time(nullptr) - 10;

    struct {
        // All cases share code 61, so the message tells which check refused: no token, a bad or
        // expired one, claims that do not fit an identity, or a valid token without a record. The
        // HS384 token has the right key and claims but is a different string from the one the
        // login recorded.
        std::string name, token, message;
    } cases[] = {
        {"none", "", "请先登录！"},
        {"garbage", "not-a-token", "token不正确或已过期！"},
        {"other key", recorded(jwt::Sign(claims, "another-key-0123456789abcdef012345")),
         "token不正确或已过期！"},
        {"alg none", recorded(part({{"alg", "none"}, {"typ", "JWT"}}) + "." + body + "."),
         "token不正确或已过期！"},
        {"RS256",
         recorded(part({{"alg", "RS256"}, {"typ", "JWT"}}) + "." + body + "." +
                  token.substr(token.rfind('.') + 1)),
         "token不正确或已过期！"},
        {"expired", recorded(jwt::Sign(expired, kSign)), "token不正确或已过期！"},
        {"claims of the wrong type", recorded(jwt::Sign({{"id", {{"a", 1}}}}, kSign)),
         "登录信息解析异常，请重新登录！"},
        {"never recorded", jwt::Sign(claims, kSign, "HS384"), "token已过期！"},
    };
    for (const auto& c : cases) {
        Json env = Refusal("/admin/whoami", c.token);
        EXPECT_EQ(env["code"], 61) << c.name;
        EXPECT_EQ(env["message"], c.message) << c.name;
        EXPECT_TRUE(env["data"].is_null()) << c.name;
    }
    // HS512 under the right key is a token like any other.
    std::string hs512 = recorded(jwt::Sign(claims, kSign, "HS512"));
    // The account's bind key still names the token from the login; with multiPort on that does not
    // stop this second one.
    EXPECT_EQ(Json::parse(WithToken("/admin/whoami", hs512).body)["username"], "hank");

    // Logout revokes the token at once; its bind key stays.
    Json out = Envelope(Call("POST", "/admin/login/logout", "", {{"Authorization", "Bearer " + token}}));
    EXPECT_EQ(out["code"], 0) << out.dump();
    // The message is the one of a token that was never recorded: the signature is still good, but
    // its record is gone.
    Json after = Refusal("/admin/whoami", token);
    EXPECT_EQ(after["code"], 61);
    EXPECT_EQ(after["message"], "token已过期！");
    EXPECT_FALSE(RedisHas(jwt::TokenKey(token)));
    EXPECT_FALSE(RedisKeys("jwtUserBind:*").empty());
}

// A token check that cannot reach Redis is a service failure (busy, 2600), not a token refusal:
// clients are not told to log in again during an outage.
TEST_F(Auth, UnreachableRedisIsNoBadToken) {
    Seed("ivy", password::Hash("ivy-pass"), "");
    std::string token = Login("ivy", "ivy-pass")["data"]["token"];
    // The same settings with Redis at a port where nothing answers.
    std::string dir;
    {
        // Started only to obtain a port of its own; at the end of this block it stops.
        testsupport::PrivateRedis gone;
        std::string path = testsupport::WriteTestConfig(db_->Name(), prefix_, JwtYaml(true));
        std::string text = testsupport::Slurp(path);
        // The address must occur in the file exactly in this form: if find missed it, replace
        // would throw out_of_range and the test would stop here.
        std::string from = "127.0.0.1:" + std::to_string(testsupport::TestRedisPort());
        text.replace(text.find(from), from.size(), "127.0.0.1:" + std::to_string(gone.Port()));
        // The changed settings go into a directory of their own, so the regular configuration file
        // keeps its working address.
        dir = (std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_cfg_down_")).string();
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::ofstream(dir + "/config.yaml") << text;
    }  // stopped: its port refuses connections
    cfgutil::SetPath(dir + "/config.yaml");
    Json down = Refusal("/admin/whoami", token);
    // The working settings return before the results are judged, because the last check needs
    // Redis again.
    Configure(true);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(down["code"], 2600) << down.dump();  // SERVICE_BUSY
    // The same token is accepted once Redis is back, so the outage ended no login.
    EXPECT_EQ(Json::parse(WithToken("/admin/whoami", token).body)["username"], "ivy");
}

TEST_F(Auth, TokenFromHeaderCookieOrParameter) {
    Seed("ivy", password::Hash("ivy-pass"), "");
    std::string token = Login("ivy", "ivy-pass")["data"]["token"];
    // The header is accepted without the "Bearer " prefix as well; the other tests send it with
    // the prefix.
    EXPECT_EQ(Json::parse(Call("GET", "/admin/whoami", "", {{"Authorization", token}}).body)["username"],
              "ivy");
    // The cookie may carry the prefix too, and is found behind another cookie.
    EXPECT_EQ(
        Json::parse(
            Call("GET", "/admin/whoami", "", {{"Cookie", "a=1; token=Bearer " + token}}).body)["username"],
        "ivy");
    EXPECT_EQ(Json::parse(Call("GET", "/admin/whoami?authorization=" + token).body)["username"], "ivy");
    // The parameter is taken as it is: "Bearer " stays and the token does not parse.
    Json env = Envelope(Call("GET", "/admin/whoami?authorization=Bearer%20" + token));
    EXPECT_EQ(env["message"], "token不正确或已过期！");
    // A login-free path passes without token, and without identity even with one.
    EXPECT_EQ(Call("GET", "/admin/open-probe").body, "none");
    // The reply is the same with a valid token, so a handler on an exempt path must not count on
    // knowing its caller.
    EXPECT_EQ(WithToken("/admin/open-probe", token).body, "none");
}

TEST_F(Auth, OneLoginPerAccountWhenMultiPortIsOff) {
    Seed("jack", password::Hash("jack-pass"), "");
    std::string first = Login("jack", "jack-pass")["data"]["token"];
    std::string second = Login("jack", "jack-pass")["data"]["token"];
    EXPECT_EQ(Json::parse(WithToken("/admin/whoami", first).body)["username"], "jack");  // default: both work
    EXPECT_EQ(Json::parse(WithToken("/admin/whoami", second).body)["username"], "jack");

    // The switch applies to tokens already issued. Each login overwrites the account's bind key,
    // so after the third login it names the third token, and the first two no longer match
    // although their records still exist.
    Configure(false);
    std::string third = Login("jack", "jack-pass")["data"]["token"];
    for (const std::string& old : {first, second}) {
        Json env = Refusal("/admin/whoami", old);
        EXPECT_EQ(env["code"], 61);
        EXPECT_EQ(env["message"], "账号已在其他地方登录！");
    }
    EXPECT_EQ(Json::parse(WithToken("/admin/whoami", third).body)["username"], "jack");
    // Without a bind key the token counts as expired.
    redisservice::DefaultPool()->Command(
        "DEL", Key{"jwtUserBind:admin:" + Json::parse(WithToken("/admin/whoami", third).body)["id"].dump()});
    // The token's own record is still there; only the bind key was removed. With multiPort off
    // both are needed.
    EXPECT_EQ(Refusal("/admin/whoami", third)["message"], "token已过期！");
}

TEST_F(Auth, StaffSubAccountBindsApartFromItsMerchant) {
    model::Identity merchant;
    merchant.Id = 7;
    merchant.App = "admin";
    // The staff identity keeps the merchant's id 7 and differs only in its sub-account id. Were
    // the key built from the id alone, a staff login would push out the merchant's when multiPort
    // is off.
    model::Identity staff = merchant;
    staff.SubMemberId = 12;
    EXPECT_EQ(jwt::BindKey(merchant), "jwtUserBind:admin:7");
    // The extra "sub:" keeps sub-account 12 apart from a merchant whose own id is 12.
    EXPECT_EQ(jwt::BindKey(staff), "jwtUserBind:admin:sub:12");
}

TEST_F(Auth, StorefrontCallerHoldsOnlyIdRoleExpiresLangZone) {
    model::Context ctx = model::Context::Background();
    model::Identity member;
    member.Id = 42;
    member.Role = 1;
    // Name, shop and username are filled in so that their absence from the caller below means they
    // were dropped, and not that they were never set.
    member.RealName = "Shopper";
    member.ShopId = 9;
    member.Username = "shopper";
    member.Expires = 600;
    member.Exp = std::time(nullptr) + 600;
    member.App = "mall";
    member.Lang = "fr-FR";
    member.Zone = "Europe/Paris";
    std::string token = jwt::GenerateLoginMallMemberToken(ctx, member, false);

    Json claims = jwt::ParseToken(token, kMallSign);
    // Ten claims against the console token's eighteen; a claim added to storefront tokens has to
    // be counted here.
    EXPECT_EQ(claims.size(), 10u);
    EXPECT_TRUE(RedisKeys("jwtToken:*").empty());  // storefront tokens are not recorded

    Json who = Json::parse(WithToken("/mall/whoami", token).body);
    // The whole object is compared, so nothing beyond these fields may appear, the console's
    // role_var included. The JSON type keeps insertion order and compares it too, so the fields
    // must stand in the order in which WhoAmI writes them.
    EXPECT_EQ(who, (Json{{"id", 42},
                         {"shop_id", 0},
                         {"username", ""},
                         {"realname", ""},
                         {"role", 1},
                         {"expires", 600},
                         {"exp", 0},
                         {"app", ""},
                         {"lang", "fr-FR"},
                         {"zone", "Europe/Paris"},
                         {"module", "mall"},
                         {"user_var", true}}));
    // A console token does not open the storefront, nor the reverse.
    EXPECT_EQ(Refusal("/admin/whoami", token)["message"], "token不正确或已过期！");
    EXPECT_EQ(Refusal("/mall/whoami", "")["message"], "请先登录！");
}

TEST_F(Auth, MemberTokenOfTheStorefront) {
    model::Context ctx = model::Context::Background();
    // Member id 0 stands for nobody, so no token is made for it.
    EXPECT_THROW(service::mall::MallMember().GenerateToken(ctx, {0, "en-US", "UTC"}), std::runtime_error);
    std::string token = service::mall::MallMember().GenerateToken(ctx, {77, "en-US", "UTC"});
    Json c = jwt::ParseToken(token, kMallSign);
    EXPECT_EQ(c["id"], 77);
    EXPECT_EQ(c["role"], 1);
    EXPECT_EQ(c["app"], "mall");
    EXPECT_EQ(c["expires"], jwt::kDefaultExpires);  // jwtmall.expires is absent here
    EXPECT_NEAR(c["exp"].get<double>(), static_cast<double>(std::time(nullptr) + jwt::kDefaultExpires), 5);
    // The storefront settings name no version, so the default applies and not the console's 2.5.
    EXPECT_EQ(c["jwt_version"], "1.0");
    EXPECT_EQ(c["lang"], "en-US");
    EXPECT_EQ(Json::parse(WithToken("/mall/whoami", token).body)["id"], 77);
}

TEST_F(Auth, ShopIdIsRequiredWhereAHandlerAsksForIt) {
    Seed("kate", password::Hash("kate-pass"), "");  // no shop
    Json env = Login("kate", "kate-pass");
    ASSERT_EQ(env["code"], 0);
    // A missing shop does not stop the login; it shows as 0 in the reply and matters only to
    // handlers that ask for the shop.
    EXPECT_EQ(env["data"]["shop_id"], 0);
    Json refused = Envelope(WithToken("/admin/shop-id", env["data"]["token"]));
    // The code is the same as for a refused token, so only the message tells a missing shop from a
    // missing login.
    EXPECT_EQ(refused["code"], 61);
    EXPECT_EQ(refused["message"], "Not Authorized");
}

// Ends are recorded in the database, which judges whatever Redis holds: a logged-out storefront
// token, a member banned on the platform and one banned in a shop, and a logged-out console token
// stay refused once Redis has lost their marks and holds the console token's entry again (as a
// Redis restored from older data does); an end recorded by another process reaches this one
// within the copy's refresh.
TEST_F(Auth, EndedTokensStayEndedWhateverRedisHolds) {
    model::Context ctx = model::Context::Background();
    // Ties the domain to shop 31. SetUp does not empty this table, so an earlier row for the
    // domain is deleted first.
    db_->Exec("DELETE FROM mall_shop_domain WHERE domain = 'ends.test'; INSERT INTO mall_shop_domain (shop_id, "
              "domain) VALUES (31, 'ends.test')");
    auto tokenOf = [&](int64_t member) {
        return service::mall::MallMember().GenerateToken(ctx, {member, "en-US", "UTC"});
    };
    // Each token belongs to a member of its own, so one end cannot hide the effect of another.
    // "kept" is never ended and shows that the checks do not simply refuse everyone.
    const std::string loggedOut = tokenOf(9101), banned = tokenOf(9102), shopBanned = tokenOf(9103),
                      elsewhere = tokenOf(9104), kept = tokenOf(9105);
    jwt::RevokeMallToken(loggedOut, jwt::TokenIdentity(loggedOut, jwt::kMallSign).Exp);
    // Shop 0 bans the member on the whole platform; the next line bans another member in shop 31
    // only.
    jwt::EndMemberTokens(9102, 0, true);
    jwt::EndMemberTokens(9103, 31, true);
    Seed("lena", password::Hash("lena-pass"), "");
    const std::string console = Login("lena", "lena-pass")["data"]["token"];
    ASSERT_EQ(Envelope(Call("POST", "/admin/login/logout", "", {{"Authorization", "Bearer " + console}}))["code"], 0);

    // The storefront's answer: the envelope's code of a refusal, 0 for a caller let through.
    auto mallCode = [&](const std::string& token) {
        // The cookie names the domain of shop 31. Without it the request would not belong to that
        // shop, and the shop's ban could not be seen.
        Json j = Json::parse(
            Call("GET", "/mall/whoami", "", {{"Authorization", "Bearer " + token}, {"Cookie", "domain=ends.test"}})
                .body,
            nullptr, false);
        // A refusal has a "code", while a caller let through gets the probe's plain object with an
        // "id". Anything else, unreadable JSON included, gives -1 and so matches none of the
        // expected codes.
        return j.contains("code") ? j["code"].get<int64_t>() : j.contains("id") ? 0 : -1;
    };
    // Run twice with the same expectations, before and after Redis loses its marks; the label
    // tells which round failed.
    auto expectEnded = [&](const std::string& when) {
        EXPECT_EQ(mallCode(loggedOut), 61) << when;
        EXPECT_EQ(mallCode(banned), xerror::ACCOUNT_DISABLE_LOGIN.Code()) << when;
        EXPECT_EQ(mallCode(shopBanned), xerror::ACCOUNT_DISABLE_LOGIN.Code()) << when;
        EXPECT_EQ(mallCode(kept), 0) << when;
        Json c = Refusal("/admin/whoami", console);
        EXPECT_EQ(c["code"], 61) << when;
        EXPECT_EQ(c["message"], "token已过期！") << when;
    };
    expectEnded("with Redis's marks");
    for (const auto& k : RedisKeys("jwtMall*")) {
        // All storefront marks go except the epoch key. RedisKeys returns full names, so the
        // prefix is added to the constant before comparing.
        if (k != prefix_ + std::string(jwt::kMallEpochKey)) redisservice::DefaultPool()->Command("DEL", k);
    }
    // Puts back the record that the logout removed, so that Redis alone would let the console
    // token in again.
    redisservice::DefaultPool()->Command("SET", Key{jwt::TokenKey(console)}, console, "EX", 600);
    expectEnded("with Redis as it was before the ends");

    // Another process's logout: only its row, no mark in Redis.
    ASSERT_EQ(mallCode(elsewhere), 0);
    // Taken before the insert, so the time measured at the end includes the insert and is never
    // too short.
    const auto recordedAt = std::chrono::steady_clock::now();
    // The times come from the database's own clock, in milliseconds for the end and in seconds for
    // the expiry. The row stays valid for 600 seconds, far longer than the wait below.
    db_->Exec("INSERT INTO mall_member_token_end (app, member_id, token_md5, kind, ended_ms, created_ms, expire_at) "
              "VALUES ('mall', 9104, '" + jwt::Md5Hex(elsewhere) +
              "', 'ended', ROUND(UNIX_TIMESTAMP(NOW(3)) * 1000), ROUND(UNIX_TIMESTAMP(NOW(3)) * 1000), "
              "UNIX_TIMESTAMP() + 600)");
    // Asks again every 20 milliseconds and gives up after 5 seconds, so a missing refresh fails
    // the test and does not hang it.
    while (mallCode(elsewhere) == 0 && std::chrono::steady_clock::now() - recordedAt < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(mallCode(elsewhere), 61);
    // The refresh interval plus 1.5 seconds of slack for the insert, the last request and a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - recordedAt,
              std::chrono::milliseconds(jwt::kEndsRefreshMs + 1500));
}

TEST(Tokens, ParseTokenFailures) {
    EXPECT_THROW(jwt::ParseToken("", "k"), jwt::TokenError);
    // A token has exactly three parts; two and four are refused with the same message, before any
    // signature is looked at.
    struct {
        std::string token, what;
    } cases[] = {
        {"", "token 为空"},
        {"a.b", "token不存在"},
        {"a.b.c.d", "token不存在"},
    };
    for (const auto& c : cases) {
        try {
            jwt::ParseToken(c.token, "key");
            // Reached only if no exception came, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.token;
        } catch (const jwt::TokenError& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
        }
    }
    Json claims = {{"id", 1}, {"exp", std::time(nullptr) + 60}};
    std::string t = jwt::Sign(claims, "0123456789abcdef0123456789abcdef");
    EXPECT_THROW(jwt::ParseToken(t, ""), jwt::TokenError);  // an empty key verifies nothing
    EXPECT_EQ(jwt::ParseToken(t, "0123456789abcdef0123456789abcdef")["id"], 1);
    EXPECT_THROW(jwt::Sign(claims, ""), std::runtime_error);
    // The key is right and there is no expiry, so the start time one minute ahead is the only
    // reason to refuse.
    Json future = {{"id", 1}, {"nbf", std::time(nullptr) + 60}};
    EXPECT_THROW(jwt::ParseToken(jwt::Sign(future, "k"), "k"), jwt::TokenError);
}

// A token seen before is taken again without its signature being checked anew, but only under
// the key it was checked with, and never past its time claims.
TEST_F(Auth, ATokenSeenBeforeStillAnswersToItsKeyAndItsExpiry) {
    const int64_t now = std::time(nullptr);
    // Expires one second after the start, so that the test can wait for it. It is signed directly
    // with the storefront key from the standard settings.
    std::string token = jwt::Sign({{"id", 5}, {"role", 1}, {"app", "mall"}, {"exp", now + 1}}, kMallSign);
    // Gives the refusal's message, or an empty string when the token is accepted. Other exceptions
    // pass through and fail the test.
    auto refusal = [&]() -> std::string {
        try {
            jwt::TokenIdentity(token, jwt::kMallSign);
            return "";
        } catch (const jwt::Refused& e) {
            return e.what();
        }
    };
    EXPECT_EQ(jwt::TokenIdentity(token, jwt::kMallSign).Id, 5);
    EXPECT_EQ(jwt::TokenIdentity(token, jwt::kMallSign).Id, 5);  // the second time from memory

    // Only the key in the settings changes, not the token, so a result remembered by token alone
    // would wrongly be accepted here.
    testsupport::WriteTestConfig(db_->Name(), prefix_,
                                 "jwtmall:\n  sign: \"another-storefront-key-0123456789abcdef\"\n");
    EXPECT_EQ(refusal(), "token不正确或已过期！");
    testsupport::WriteTestConfig(db_->Name(), prefix_, "");  // no storefront key at all
    EXPECT_EQ(refusal(), "token不正确或已过期！");
    Configure(true);
    // With the first key back the token is good again, so the refusals in between did not condemn
    // it for good.
    EXPECT_EQ(refusal(), "");

    while (std::time(nullptr) <= now + 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above ends when the clock reads at least now + 2, past the expiry at now + 1. The
    // key is unchanged, so the time claim alone refuses the token.
    EXPECT_EQ(refusal(), "token不正确或已过期！");
}

TEST_F(Auth, SigningKeysAndLifetimeSettings) {
    // The console key is too short and the storefront has none; the console lifetime is absent and
    // the storefront's is 0, which covers both ways to the default.
    testsupport::WriteTestConfig(db_->Name(), prefix_, "jwt:\n  sign: \"short\"\njwtmall:\n  expires: 0\n");
    EXPECT_THROW(jwt::CheckSignKeys(), std::runtime_error);
    EXPECT_EQ(jwt::Expires(jwt::kConsoleExpires), jwt::kDefaultExpires);  // absent
    EXPECT_EQ(jwt::Expires(jwt::kMallExpires), jwt::kDefaultExpires);     // not positive
    model::Context ctx = model::Context::Background();
    EXPECT_THROW(jwt::GenerateLoginToken(ctx, model::Identity{}, false), std::runtime_error);
    // SetUp emptied the prefix, so any key found here would come from the failed attempt: the key
    // is judged before anything is recorded.
    EXPECT_TRUE(RedisKeys("*").empty());
    Configure(true);
    EXPECT_NO_THROW(jwt::CheckSignKeys());
    EXPECT_EQ(jwt::Expires(jwt::kConsoleExpires), 3600);
}

}  // namespace
}  // namespace auth_auth_test
