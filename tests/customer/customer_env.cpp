/*
 * Runs a real server for each test suite over a scratch database and a Redis prefix of its own,
 * and turns the tests' calls into HTTP requests to it. The suite setup writes the configuration,
 * seeds the shared rows and then starts the server; the teardown takes these down again, beginning
 * with the server. Console calls get a cached login token for their shop and role, storefront
 * calls a domain cookie, and both go through one sender that checks the reply's envelope. The
 * server, port, prefix and tokens are file-level state, which lets the fixture's helpers be
 * static.
 */
#include "tests/customer/customer_env.h"

#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <utility>
#include <vector>

#include "app/com/captcha/captcha.h"
#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"

namespace customertest {
namespace {

std::string gPrefix;
std::unique_ptr<http::Server> gServer;
uint16_t gPort = 0;
// Tokens by shop and role, made on first use and kept until the suite ends.
std::map<std::pair<int64_t, int>, std::string> gTokens;

std::string TokenOf(int64_t shopId, int role) {
    if (auto it = gTokens.find({shopId, role}); it != gTokens.end()) return it->second;
    model::Context ctx = model::Context::Background();
    model::Identity user;
    // Shop 1 gives user 101 and shop 2 user 102, the owners that the suite setup writes into
    // mall_shops.
    user.Id = 100 + shopId;
    user.ShopId = shopId;
    user.Username = "merchant" + std::to_string(shopId);
    user.Role = role;
    user.App = "admin";
    user.Expires = 3600;
    user.Exp = static_cast<int64_t>(std::time(nullptr)) + user.Expires;
    return gTokens[{shopId, role}] = jwt::GenerateLoginToken(ctx, user, false);
}

}  // namespace

void Customer::SetUpTestSuite() {
    // Owned by the suite: created here and deleted in TearDownTestSuite, so the tests of a suite
    // share one database.
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    gPrefix = testsupport::UniqueName("customer_") + ":";
    // The configuration names the scratch database and the prefix, so it is written before the
    // database is reloaded and the services are registered. Console and storefront tokens are
    // signed with different keys.
    testsupport::WriteTestConfig(db_->Name(), gPrefix,
                                 "jwt:\n  sign: \"console-key-for-customer-tests-0123456789\"\n  expires: 3600\n"
                                 "jwtmall:\n  sign: \"storefront-key-for-customer-tests-012345\"\n");
    db::DB().Reload();
    internal::RegisterServices();
    db_->Exec(
        "INSERT INTO mall_members (member_id, nick, email) VALUES (10, 'Ann', 'ann@example.com'), "
        "(11, 'Bob', 'bob@example.com'), (20, 'Cid', 'cid@example.com'), (30, 'Dee', 'dee@example.com');"
        "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, 10, 0), (1, 11, 1), (2, 11, "
        "0), "
        "(2, 20, 0);"
        "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (1, 101, 'one'), (2, 102, 'two');"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'shop1.test'), (2, 'shop2.test');");
    // The merchant role reaches the customer paths through one menu of its own.
    db_->Exec(
        "INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 9000);"
        "INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (9000, 77)");
    // Each path becomes a resource and is granted to group 77, which completes the chain from role
    // 2 over menu 9000. MAX(resource_id) picks the row inserted just before, which works because
    // nothing else writes the table meanwhile.
    for (const char* path :
         {"shop_member_list", "blacklist", "blacklist/add", "blacklist/remove", "shop_blacklist/add",
          "shop_blacklist/remove", "shop_blacklist", "is_shop_blacklist", "bind_member_to_shop",
          "unbind_member_to_shop", "get_member_by_tag_id_and_shop_id", "get_member_by_group_id_and_shop_id",
          "get_member_by_level_id_and_shop_id", "get_member_list"})
        db_->Exec(std::string("INSERT INTO sys_resources (path, cat) VALUES ('/admin/member/") + path +
                  "', 'admin'); INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT 77, "
                  "MAX(resource_id) FROM sys_resources");

    gServer = testsupport::StartServer();
    gPort = gServer->Port();
}

void Customer::TearDownTestSuite() {
    // The server goes first, so that no request is still running when its Redis keys and its
    // database are removed.
    gServer.reset();
    testsupport::DropRedisKeys(gPrefix);
    gTokens.clear();
    // An empty configuration takes the process's database handle off the scratch database before
    // that is deleted.
    db::DB().Configure(db::Config{});
    delete db_;
    db_ = nullptr;
}

void Customer::SetUp() {
    // Members, shops and their relations are not touched here, so a test class that changes them
    // has to restore them itself.
    db_->Exec(
        "DELETE FROM mall_member_tags; DELETE FROM mall_member_tag_associations; DELETE FROM mall_member_groups; "
        "DELETE FROM mall_member_group_relations; DELETE FROM mall_member_remarks; DELETE FROM mall_member_grades; "
        "DELETE FROM mall_grade_conditions; DELETE FROM mall_member_grade_relations; DELETE FROM mall_order;");
}

namespace {

Json Send(const std::string& path, const Json& body,
          std::vector<std::pair<std::string, std::string>> headers) {
    httptest::Request req;
    req.method = "POST";
    req.target = path;
    req.body = body.dump();
    req.headers = std::move(headers);
    req.headers.emplace_back("Content-Type", "application/json");
    httptest::Reply reply = httptest::Send(gPort, req);
    // Refusals travel in the envelope's code; the HTTP status is expected to be 200 for them too.
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    // Parsing without exceptions gives a discarded value for bad text, which is not an object. The
    // caller then gets code -1, so its own comparison fails instead of throwing.
    Json j = Json::parse(reply.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("code")) << path << ": " << reply.body;
    return j.is_object() && j.contains("code") ? j : Json{{"code", -1}};
}

}  // namespace

Json Customer::Post(int64_t shopId, const std::string& path, const Json& body, int role) {
    return Send("/admin" + path, body, {{"Authorization", "Bearer " + TokenOf(shopId, role)}});
}

Json Customer::Mall(const std::string& domain, const std::string& path, const Json& body,
                    const std::string& token) {
    // Without a token no Authorization header is sent at all, as from a visitor who is not signed
    // in.
    if (token.empty()) return Send("/mall" + path, body, {{"Cookie", "domain=" + domain}});
    return Send("/mall" + path, body, {{"Cookie", "domain=" + domain}, {"Authorization", "Bearer " + token}});
}

Json Customer::MallLogin(const std::string& domain, const std::string& email, const std::string& password) {
    std::string cid = testsupport::UniqueName("cid");
    // The answer is planted in the captcha store under a fresh id, so the login can give it back
    // without a picture being read.
    captcha::DefaultStore().Put(cid, "wxyz");
    return Mall(domain, "/member/login",
                {{"email", email}, {"password", password}, {"cid", cid}, {"code", "wxyz"}});
}

Json Customer::Ok(int64_t shopId, const std::string& path, const Json& body, int role) {
    Json j = Post(shopId, path, body, role);
    EXPECT_EQ(j["code"], 0) << path << " " << body.dump() << ": " << j.dump();
    // A failed call is recorded but does not stop the test; a reply without data gives null.
    return j.contains("data") ? j["data"] : Json();
}

std::string Customer::Query(const std::string& sql) {
    auto rows = testsupport::QueryText(*db_, sql);
    // No row and an SQL NULL both read as "".
    return rows.empty() ? "" : rows[0][0].value_or("");
}

std::string Customer::Column(const Json& list, const std::string& key) {
    Json out = Json::array();
    // An element without the key adds null, so the positions still match the list.
    for (const auto& e : list) out.push_back(e.value(key, Json()));
    return out.dump();
}

bool IsTimeText(const Json& v) {
    // Checks the shape of the whole text, not whether the date exists.
    static const std::regex re(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    return v.is_string() && std::regex_match(v.get<std::string>(), re);
}

}  // namespace customertest
