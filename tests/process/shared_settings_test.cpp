// Two real server processes on one database (testsupport::ServerGroup): a platform setting and a
// shop row that the second process has read (and keeps) are changed through the first process's
// console, and the second process's very next storefront reply shows each change.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

    struct Step {
        const char* what;
        const char* target;
        Json body;
        int64_t code;  // of the second process's EUR list afterwards
    } steps[] = {
        {"the platform offers EUR", "/admin/config/sys/set",
         {{"key", "currency"}, {"value", R"({"pay":["USD"],"view":["USD","EUR"]})"}}, 3501},  // no EUR rate yet
        {"the shop gets an EUR rate", "/admin/pmethod/currencyrates/set",
         {{"shop_id", shop::kShop}, {"exchange_rates", {{{"currency", "EUR"}, {"rate", 0.5}}}}}, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Json set = Post(first, s.target, s.body.dump(), "", admin);
        ASSERT_EQ(set["code"], 0) << set.dump();
        Json seen = Goods(second, "EUR");
        EXPECT_EQ(seen["code"], s.code) << seen.dump();
        Json fresh = Goods(first, "EUR");  // the process that wrote reads the database
        EXPECT_EQ(seen["code"], fresh["code"]);
        EXPECT_EQ(seen["data"], fresh["data"]);
    }
    Json priced = Goods(second, "EUR");
    ASSERT_EQ(priced["code"], 0) << priced.dump();
    EXPECT_EQ(priced["data"]["list"][0]["price_min"], 1.5);  // 3 USD at 0.5
}

}  // namespace
}  // namespace sharedsettingstest
