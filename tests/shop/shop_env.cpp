/*
 * Runs the shop tests against one real server per suite, with the scratch database, key prefix,
 * port and tokens held in static members that the tests share. Suite set-up builds these in order,
 * and each test then starts from a rewritten configuration and two freshly inserted shops. Console
 * calls go through Send with a bearer token, storefront calls through Mall with an optional
 * cookie, and both reach the server over HTTP. Tests check the effects through the same database
 * and through the queue streams under the prefix.
 */
#include "tests/shop/shop_env.h"

#include <ctime>
#include <memory>
#include <set>

#include "app/com/jwt/jwt.h"
#include "app/factory/queue/queue.h"
#include "app/logic/admin/shopdomain/shopdomain.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"

namespace shoptest {
// The match is exact, and a host outside the table counts as unresolved, so results do not depend
// on real name lookups.
bool TableResolve(const std::string& host) {
    static const std::set<std::string> known = {"a.example", "b.example", "axe.example"};
    return known.count(host) > 0;
}

void Shops::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    prefix_ = testsupport::UniqueName("shop_") + ":";
    // The configuration names the database and the prefix, so both must exist before it is
    // written.
    Configure(kMainDomain);
    internal::RegisterServices();
    // This follows RegisterServices so that the domain service using the table is the one left
    // registered.
    service::admin::RegisterShopdomain(std::make_shared<logic::admin::sShopdomain>(TableResolve));
    // release() passes ownership to the raw pointer, which TearDownTestSuite deletes.
    server_ = testsupport::StartServer().release();
    port_ = server_->Port();
    // The account id is ten times the shop id, 101 giving 1010, and must match the user_id values
    // SetUp inserts.
    tokenA_ = TokenFor(kShopA * 10, kShopA);
    tokenB_ = TokenFor(kShopB * 10, kShopB);
}

// The server goes first, so nothing is still serving requests when its keys and database are
// removed.
void Shops::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    testsupport::DropRedisKeys(prefix_);
    delete db_;
    db_ = nullptr;
}

void Shops::SetUp() {
    // Written again for each test, which undoes a main domain or extra block that an earlier test
    // configured.
    Configure(kMainDomain);
    db_->Exec(
        "DELETE FROM mall_shops; DELETE FROM mall_shop_domain; DELETE FROM mall_shop_view; DELETE FROM "
        "admin_configs WHERE name = 'currency';"
        "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), (202, 2020, 'B');");
}

void Shops::Configure(const std::string& mainDomain, const std::string& extra) {
    // The extra blocks follow the queue block at top level, so they must start unindented and end
    // with a newline.
    testsupport::WriteTestConfig(db_->Name(), prefix_,
                                 "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
                                 "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n"
                                 "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
                                     std::to_string(testsupport::TestRedisPort()) + "\"\n" + extraYaml_ + extra,
                                 "  mainDomain: \"" + mainDomain + "\"\n" + extraServerYaml_);
    // Both calls must come after the file is written, or they would act on the previous
    // configuration.
    db::DB().Reload();
    queue::ResetInstances();
}

std::string Shops::TokenFor(int64_t id, int64_t shopId, int64_t subId) {
    model::Context ctx = model::Context::Background();
    model::Identity who;
    who.Id = id;
    who.ShopId = shopId;
    who.SubMemberId = subId;
    // For staff, id is the parent merchant: id 1010 with subId 7 gives PmemberId 1010 and the name
    // staff7. With subId 0 the parent is 0 and the name merchant1010.
    who.PmemberId = subId > 0 ? id : 0;
    who.Username = (subId > 0 ? "staff" : "merchant") + std::to_string(subId > 0 ? subId : id);
    who.Role = 1;
    who.App = "admin";
    who.Expires = 3600;
    who.Exp = std::time(nullptr) + 3600;
    return jwt::GenerateLoginToken(ctx, who, false);
}

httptest::Reply Shops::Send(const std::string& token, const std::string& method, const std::string& target,
                            const std::string& body) {
    httptest::Request req;
    req.method = method;
    req.target = target;
    req.body = body;
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
    return httptest::Send(port_, req);
}

Json Shops::Admin(int64_t shopId, const std::string& path, const Json& body) {
    // Any shop other than A is called with B's token.
    auto r = Send(shopId == kShopA ? tokenA_ : tokenB_, "POST", path, body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    // With exceptions off, a body that is not JSON gives a discarded value instead of a throw.
    return Json::parse(r.body, nullptr, false);
}

Json Shops::Mall(const std::string& path, const std::string& cookie, int* status) {
    return Mall(path, cookie, Json::object(), status);
}

Json Shops::Mall(const std::string& path, const std::string& cookie, const Json& body, int* status) {
    httptest::Request req;
    req.method = "POST";
    req.target = path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"}};
    if (!cookie.empty()) req.headers.emplace_back("Cookie", cookie);
    auto r = httptest::Send(port_, req);
    // The status is handed over unchecked, so callers can test refusals too.
    if (status) *status = r.status;
    return Json::parse(r.body, nullptr, false);
}

std::vector<Json> Shops::Stream(const std::string& topic) { return testsupport::StreamBodies(prefix_, topic); }

void Shops::ClearStream(const std::string& topic) { testsupport::DropStream(prefix_, topic); }

std::vector<std::string> Shops::Column(const std::string& sql) { return testsupport::ColumnText(*db_, sql); }

std::string Shops::One(const std::string& sql) {
    auto col = Column(sql);
    // The marker tells a query without rows from one whose first value is empty text.
    return col.empty() ? "<none>" : col.front();
}

}  // namespace shoptest
