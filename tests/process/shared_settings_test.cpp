// Two real server processes on one database (testsupport::ServerGroup): a platform setting, a
// shop row, a goods and a SKU's tax that the second process has read (and keeps) are changed
// through the first process's console, and the second process's very next storefront reply shows
// each change.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/placement_shop.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"

namespace sharedsettingstest {
namespace {

namespace shop = testsupport::placementshop;
using Json = nlohmann::json;

Json Post(uint16_t port, const std::string& target, const std::string& body, const std::string& cookie,
          const std::string& token = "") {
    httptest::Request req;
    req.method = "POST";
    req.target = target;
    req.body = body;
    req.headers = {{"Content-Type", "application/json"}, {"Cookie", cookie}};
    if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
    return Json::parse(httptest::Send(port, req).body, nullptr, false);
}

// The shop's goods list in a currency.
Json Goods(uint16_t port, const std::string& currency) {
    return Post(port, "/mall/good/list", R"({"page":1,"limit":10})", "domain=scale.test; vsf-currency=" + currency);
}

// A console write through the first process, then what the second process's next storefront
// reply `read` answers: the step's code, and the same reply as the first process (which reads the
// database) gives.
struct Step {
    const char* what;
    const char* target;
    Json body;
    int64_t code;
};

void RunSteps(uint16_t first, uint16_t second, const std::string& admin, const std::vector<Step>& steps,
              const std::function<Json(uint16_t)>& read) {
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Json set = Post(first, s.target, s.body.dump(), "", admin);
        ASSERT_EQ(set["code"], 0) << set.dump();
        Json seen = read(second);
        EXPECT_EQ(seen["code"], s.code) << seen.dump();
        Json fresh = read(first);
        EXPECT_EQ(seen["code"], fresh["code"]);
        EXPECT_EQ(seen["data"], fresh["data"]);
    }
}

TEST(SharedSettings, AChangeThroughOneServerIsSeenByTheOtherAtOnce) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    testsupport::ServerGroup servers(db.Name(), testsupport::UniqueName("shared_") + ":");
    shop::Seed(db, 60001, 1);
    db.Exec(
        "DELETE FROM mall_payment_method; INSERT INTO mall_payment_method (id, en_name, trans_currency) VALUES "
        "(1, 'card', 'USD'), (2, 'bank', 'EUR')");
    db::DB().Reload();
    internal::RegisterServices();
    servers.Start(2);
    const uint16_t first = servers.Port(0), second = servers.Port(1);
    const std::string admin = testsupport::ConsoleToken(1, 1, 0, shop::kShop);

    // The second process reads (and keeps) the shop, its domain and the platform currencies.
    Json usd = Goods(second, "USD");
    ASSERT_EQ(usd["code"], 0) << usd.dump();
    ASSERT_EQ(usd["data"], Goods(second, "USD")["data"]);
    Json eur = Goods(second, "EUR");
    EXPECT_EQ(eur["code"], 3503) << eur.dump();  // EUR is no currency of the storefront

    // The codes of the second process's EUR list after each step.
    RunSteps(first, second, admin,
             {
                 {"the platform offers EUR", "/admin/config/sys/set",
                  {{"key", "currency"}, {"value", R"({"pay":["USD"],"view":["USD","EUR"]})"}}, 3501},  // no EUR rate yet
                 {"the shop gets an EUR rate", "/admin/pmethod/currencyrates/set",
                  {{"shop_id", shop::kShop}, {"exchange_rates", {{{"currency", "EUR"}, {"rate", 0.5}}}}}, 0},
             },
             [](uint16_t port) { return Goods(port, "EUR"); });
    Json priced = Goods(second, "EUR");
    ASSERT_EQ(priced["code"], 0) << priced.dump();
    EXPECT_EQ(priced["data"]["list"][0]["price_min"], 1.5);  // 3 USD at 0.5
}

// The goods page and the checkout preview are kept with the catalogue's copies, apart from the
// shop's: a change of a goods or a tax row through one process reaches the other's next reply.
TEST(SharedSettings, AGoodsOrTaxChangeThroughOneServerIsSeenByTheOtherAtOnce) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    testsupport::ServerGroup servers(db.Name(), testsupport::UniqueName("shared_") + ":");
    constexpr int64_t kMember = 61001;
    shop::Seed(db, kMember, 1);
    db::DB().Reload();
    internal::RegisterServices();
    servers.Start(2);
    const uint16_t first = servers.Port(0), second = servers.Port(1);
    const std::string admin = testsupport::ConsoleToken(1, 1, 0, shop::kShop);
    model::Context ctx = model::Context::Background();
    const std::string member = service::mall::MallMember().GenerateToken(ctx, {kMember, "en-US", "86"});

    auto page = [&](uint16_t port) { return Post(port, "/mall/good/info", R"({"good_id":802})", shop::kCookie); };
    auto preview = [&](uint16_t port) {
        return Post(port, "/mall/order/preorder", shop::Body(kMember, shop::kHotSku), shop::kCookie, member);
    };
    // The second process reads (and keeps) the page and the checkout of the goods.
    Json shown = page(second);
    ASSERT_EQ(shown["code"], 0) << shown.dump();
    ASSERT_EQ(shown["data"], page(second)["data"]);
    Json untaxed = preview(second);
    ASSERT_EQ(untaxed["code"], 0) << untaxed.dump();
    ASSERT_TRUE(untaxed["data"]["errs"].empty()) << untaxed.dump();

    // The codes of the second process's goods page after each step.
    RunSteps(first, second, admin,
             {
                 {"the goods leaves the shelf", "/admin/good/on_shelves", {{"good_id", 802}, {"on_shelves", 2}}, 3602},
                 {"the goods is back", "/admin/good/on_shelves", {{"good_id", 802}, {"on_shelves", 1}}, 0},
                 {"the SKU is taxed in the US", "/admin/tax_rate/create",
                  {{"SkuId", shop::kHotSku}, {"CountryCode", "US"}, {"Tax", 0.1}}, 0},
             },
             page);
    Json taxed = preview(second);
    ASSERT_EQ(taxed["code"], 0) << taxed.dump();
    EXPECT_TRUE(taxed["data"]["errs"].empty()) << taxed.dump();
    EXPECT_EQ(taxed["data"]["order"]["payment"], preview(first)["data"]["order"]["payment"]);
    EXPECT_GT(taxed["data"]["order"]["payment"].get<double>(), untaxed["data"]["order"]["payment"].get<double>())
        << taxed.dump();
}

// A shop's registered domains are allowed origins of the storefront routes, with both schemes and
// with and without the port their row holds; the console's routes allow none of them. A domain
// added (or removed) through one process's console counts in the other's very next reply.
TEST(SharedSettings, ShopDomainsAreAllowedOriginsOfTheStorefrontInEveryProcess) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    testsupport::ServerGroup servers(db.Name(), testsupport::UniqueName("shared_") + ":", "",
                                     "  mainDomain: \"main.test\"\n");
    shop::Seed(db, 62001, 1);
    db::DB().Reload();
    internal::RegisterServices();
    servers.Start(2);
    const uint16_t first = servers.Port(0), second = servers.Port(1);
    const std::string admin = testsupport::ConsoleToken(1, 1, 0, shop::kShop);

    // The preflight and the request itself, from `origin`: the origin each was allowed (empty:
    // none), as "<preflight>|<request>".
    auto allowed = [&](const std::string& origin, const std::string& path) {
        httptest::Request pre;
        pre.method = "OPTIONS";
        pre.target = path;
        pre.headers = {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}};
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = "{}";
        req.headers = {{"Origin", origin}, {"Content-Type", "application/json"}, {"Cookie", shop::kCookie}};
        httptest::Reply p = httptest::Send(second, pre), r = httptest::Send(second, req);
        EXPECT_EQ(p.status, 200) << origin << path;
        EXPECT_EQ(p.HasHeader("Access-Control-Allow-Credentials"), p.HasHeader("Access-Control-Allow-Origin"));
        return p.Header("Access-Control-Allow-Origin") + "|" + r.Header("Access-Control-Allow-Origin");
    };
    struct Case {
        std::string origin, path;
        bool allowed;
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases)
            EXPECT_EQ(allowed(c.origin, c.path), c.allowed ? c.origin + "|" + c.origin : "|") << c.origin << c.path;
    };
    check({
        {"http://scale.test", "/mall/order/preorder", true},
        {"https://scale.test", "/mall/good/list", true},
        {"http://scale.test:8080", "/mall/good/list", false},  // its row holds no port
        {"ftp://scale.test", "/mall/good/list", false},
        {"http://scale.test.evil.test", "/mall/good/list", false},
        {"http://other.test", "/mall/good/list", false},
        {"http://scale.test", "/admin/shop/info", false},  // the console: server.corsAllowOrigins only
        {"http://localhost:8088", "/mall/good/list", false},
    });

    Json added = Post(first, "/admin/domain/add", R"({"domain":"localhost:8088"})", "", admin);
    ASSERT_EQ(added["code"], 0) << added.dump();
    check({
        {"http://localhost:8088", "/mall/order/preorder", true},
        {"https://localhost:8088", "/mall/good/list", true},
        {"http://localhost", "/mall/good/list", true},
        {"https://localhost", "/mall/order/preorder", true},
        {"http://localhost:8089", "/mall/good/list", false},
        {"http://localhost:8088", "/admin/shop/info", false},
    });

    Json removed =
        Post(first, "/admin/domain/delete", Json{{"domain_id", added["data"]["domain_id"]}}.dump(), "", admin);
    ASSERT_EQ(removed["code"], 0) << removed.dump();
    check({
        {"http://localhost:8088", "/mall/good/list", false},
        {"http://localhost", "/mall/good/list", false},
        {"http://scale.test", "/mall/good/list", true},
    });
}

}  // namespace
}  // namespace sharedsettingstest
