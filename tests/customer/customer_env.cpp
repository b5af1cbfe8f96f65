#include "tests/customer/customer_env.h"

#include <ctime>
#include <map>
#include <memory>
#include <regex>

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
std::map<int64_t, std::string> gTokens;

std::string TokenOf(int64_t shopId) {
    if (auto it = gTokens.find(shopId); it != gTokens.end()) return it->second;
    model::Context ctx = model::Context::Background();
    model::Identity user;
    user.Id = 100 + shopId;
    user.ShopId = shopId;
    user.Username = "merchant" + std::to_string(shopId);
    user.Role = 1;
    user.App = "admin";
    user.Expires = 3600;
    user.Exp = static_cast<int64_t>(std::time(nullptr)) + user.Expires;
    return gTokens[shopId] = jwt::GenerateLoginToken(ctx, user, false);
}

}  // namespace

void Customer::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    gPrefix = testsupport::UniqueName("customer_") + ":";
    testsupport::WriteTestConfig(db_->Name(), gPrefix,
                                 "jwt:\n  sign: \"console-key-for-customer-tests-0123456789\"\n  expires: 3600\n"
                                 "jwtmall:\n  sign: \"storefront-key-for-customer-tests-012345\"\n");
    db::DB().Reload();
    internal::RegisterServices();
    db_->Exec(
        "INSERT INTO mall_members (member_id, nick, email) VALUES (10, 'Ann', 'ann@example.com'), "
        "(11, 'Bob', 'bob@example.com'), (20, 'Cid', 'cid@example.com'), (30, 'Dee', 'dee@example.com');"
        "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, 10, 0), (1, 11, 1), (2, 11, 0), "
        "(2, 20, 0);");

    gServer = testsupport::StartServer();
    gPort = gServer->Port();
}

void Customer::TearDownTestSuite() {
    gServer.reset();
    testsupport::DropRedisKeys(gPrefix);
    gTokens.clear();
    db::DB().Configure(db::Config{});
    delete db_;
    db_ = nullptr;
}

void Customer::SetUp() {
    db_->Exec(
        "DELETE FROM mall_member_tags; DELETE FROM mall_member_tag_associations; DELETE FROM mall_member_groups; "
        "DELETE FROM mall_member_group_relations; DELETE FROM mall_member_remarks; DELETE FROM mall_member_grades; "
        "DELETE FROM mall_grade_conditions; DELETE FROM mall_member_grade_relations; DELETE FROM mall_order;");
}

Json Customer::Post(int64_t shopId, const std::string& path, const Json& body) {
    httptest::Request req;
    req.method = "POST";
    req.target = "/admin" + path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + TokenOf(shopId)}};
    httptest::Reply reply = httptest::Send(gPort, req);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    Json j = Json::parse(reply.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("code")) << path << ": " << reply.body;
    return j.is_object() && j.contains("code") ? j : Json{{"code", -1}};
}

Json Customer::Ok(int64_t shopId, const std::string& path, const Json& body) {
    Json j = Post(shopId, path, body);
    EXPECT_EQ(j["code"], 0) << path << " " << body.dump() << ": " << j.dump();
    return j.contains("data") ? j["data"] : Json();
}

std::string Customer::Query(const std::string& sql) {
    auto rows = testsupport::QueryText(*db_, sql);
    return rows.empty() ? "" : rows[0][0].value_or("");
}

std::string Customer::Column(const Json& list, const std::string& key) {
    Json out = Json::array();
    for (const auto& e : list) out.push_back(e.value(key, Json()));
    return out.dump();
}

bool IsTimeText(const Json& v) {
    static const std::regex re(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    return v.is_string() && std::regex_match(v.get<std::string>(), re);
}

}  // namespace customertest
