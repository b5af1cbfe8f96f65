/*
 * Runs one server over a scratch database for the whole suite and sends it signed JSON requests as
 * a chosen shop, role and sub-account. Suite setup writes the configuration, seeds shops and
 * permissions and starts the server last; the port is kept in file-level state that Post reads, so
 * requests work only between suite setup and teardown. Tokens are cached across tests, while SetUp
 * resets the tables before each one. Caller builds the same kind of identity for code called
 * without HTTP.
 */
#include "tests/postfee/postfee_env.h"

#include <ctime>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"

namespace postfeetest {
namespace {

std::string gPrefix;
std::unique_ptr<http::Server> gServer;
uint16_t gPort = 0;
std::map<std::tuple<int64_t, int, int64_t>, std::string> gTokens;

// Id is 100 + shopId to match the user_id seeded for the shops (101 and 102). Shop 2 with sub 7
// gives Id 102, PmemberId 102 and "merchant2_7"; with sub 0 PmemberId stays 0.
model::Identity IdentityOf(int64_t shopId, int role, int64_t sub) {
    model::Identity user;
    user.Id = 100 + shopId;
    user.ShopId = shopId;
    user.SubMemberId = sub;
    user.PmemberId = sub ? user.Id : 0;
    user.Username = "merchant" + std::to_string(shopId) + "_" + std::to_string(sub);
    user.Role = role;
    user.App = "admin";
    user.Expires = 3600;
    user.Exp = static_cast<int64_t>(std::time(nullptr)) + user.Expires;
    return user;
}

std::string TokenOf(int64_t shopId, int role, int64_t sub) {
    auto key = std::make_tuple(shopId, role, sub);
    if (auto it = gTokens.find(key); it != gTokens.end()) return it->second;
    model::Context ctx = model::Context::Background();
    // The right side is evaluated before the map entry is made, so a throw while signing leaves no
    // empty token behind.
    return gTokens[key] = jwt::GenerateLoginToken(ctx, IdentityOf(shopId, role, sub), false);
}

}  // namespace

void Postfee::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    gPrefix = testsupport::UniqueName("postfee_") + ":";
    testsupport::WriteTestConfig(
        db_->Name(), gPrefix,
        "jwt:\n  sign: \"console-key-for-postfee-tests-0123456789ab\"\n  expires: 3600\n");
    db::DB().Reload();
    internal::RegisterServices();
    db_->Exec(
        "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (1, 101, 'platform'), (2, 102, 'two')");
    db_->Exec(
        "INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 9000);"
        "INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (9000, 77)");
    // MAX(resource_id) has to be the row just inserted, so both statements run together for each
    // path and rely on growing ids.
    for (const char* path : {"list", "add", "mode-add", "mode-list"})
        db_->Exec(std::string("INSERT INTO sys_resources (path, cat) VALUES ('/admin/postfee/") + path +
                  "', 'admin'); INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT 77, "
                  "MAX(resource_id) FROM sys_resources");
    gServer = testsupport::StartServer();
    gPort = gServer->Port();
}

void Postfee::TearDownTestSuite() {
    // The server goes first, so that no request is still using the keys or the database removed
    // below.
    gServer.reset();
    testsupport::DropRedisKeys(gPrefix);
    gTokens.clear();
    db::DB().Configure(db::Config{});
    delete db_;
    db_ = nullptr;
}

void Postfee::SetUp() {
    // Shop 2 lists USD twice, 0.14 and then 0.5, so taking the first match and taking the last
    // give different amounts.
    db_->Exec(
        "DELETE FROM mall_fare_template; DELETE FROM mall_carry_mode; DELETE FROM mall_carry_sub_mode; "
        "DELETE FROM mall_configs; DELETE FROM mall_goods;"
        "UPDATE mall_shops SET currency_setter = "
        "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1}]}' WHERE shop_id "
        "= 1;"
        "UPDATE mall_shops SET currency_setter = "
        "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":0.14},"
        "{\"currency\":\"USD\",\"rate\":0.5}]}' WHERE shop_id = 2;");
}

Json Postfee::Post(int64_t shopId, const std::string& path, const Json& body, int role, int64_t sub) {
    httptest::Request req;
    req.method = "POST";
    req.target = "/admin" + path;
    req.body = body.dump();
    req.headers = {{"Authorization", "Bearer " + TokenOf(shopId, role, sub)},
                   {"Content-Type", "application/json"}};
    httptest::Reply reply = httptest::Send(gPort, req);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    // With exceptions off, a body that isn't JSON parses to a discarded value, which fails
    // is_object() and ends as code -1, so callers can still read "code".
    Json j = Json::parse(reply.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("code")) << path << ": " << reply.body;
    return j.is_object() && j.contains("code") ? j : Json{{"code", -1}};
}

Json Postfee::Ok(int64_t shopId, const std::string& path, const Json& body, int role) {
    Json j = Post(shopId, path, body, role);
    EXPECT_EQ(j["code"], 0) << path << " " << body.dump() << ": " << j.dump();
    return j.contains("data") ? j["data"] : Json();
}

model::Context Postfee::Caller(int64_t shopId, int role) {
    model::Context ctx = model::Context::Background();
    ctx.User = std::make_shared<model::Identity>(IdentityOf(shopId, role, 0));
    return ctx;
}

std::string Postfee::Query(const std::string& sql) {
    auto rows = testsupport::QueryText(*db_, sql);
    // No row and a NULL in the first column both give "".
    return rows.empty() ? "" : rows[0][0].value_or("");
}

}  // namespace postfeetest
