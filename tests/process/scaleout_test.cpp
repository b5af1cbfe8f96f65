// Two real server processes on one database and Redis (testsupport::ServerGroup): a placement
// burst split across them, their machine ids, the scheduled relay shared between them, and a
// configured machine id that a second live process may not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"

namespace {

using Json = nlohmann::json;

constexpr const char* kCookie = "domain=scale.test; vsf-currency=USD";
constexpr int64_t kWarehouse = 8101;
constexpr int64_t kPlentySku = 8001;  // enough for every buyer
constexpr int64_t kHotSku = 8002;     // fewer units than buyers
constexpr int64_t kHotUnits = 25;
constexpr int64_t kPlentyUnits = 100000;
constexpr int kBuyers = 120;
constexpr int64_t kFirstMember = 50001;
constexpr int kOutboxRows = 3;

// The queue on the test Redis (database 0, so that the streams fall under the prefix the
// directory removes), consumed by no process.
const std::string kQueueYaml =
    "queue:\n  driver: \"redis\"\n  runWithMain: false\n  redis:\n    address: \"127.0.0.1:" +
    std::to_string(testsupport::TestRedisPort()) + "\"\n    db: 0\n";

class ScaleOut : public ::testing::Test {
protected:
    // One database for the suite's servers: the schema and the version of the directory's
    // file `version` (so that no start installs anything), and the platform shop.
    static void SetUpTestSuite() {
        db_ = std::make_unique<testsupport::ScratchDb>();
        testsupport::LoadSchema(*db_);
        db_->Exec(
            "INSERT INTO sys_version (version, create_time) VALUES ('v1.0.0', UTC_TIMESTAMP());"
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (1, 1, 'Platform');");
    }
    static void TearDownTestSuite() { db_.reset(); }

    static std::string Text(const std::string& sql) { return testsupport::ColumnText(*db_, sql).at(0); }
    static int64_t Count(const std::string& sql) { return std::stoll(Text(sql)); }

    // The checkout and guest machine ids a server logged at its start.
    static std::pair<int64_t, int64_t> MachineIds(const std::string& output) {
        std::smatch m;
        static const std::regex line("machine ids: guest (\\d+), checkout (\\d+)");
        if (!std::regex_search(output, m, line)) return {-1, -1};
        return {std::stoll(m[1].str()), std::stoll(m[2].str())};
    }

    static inline std::unique_ptr<testsupport::ScratchDb> db_;
};

// One shop of one warehouse selling two SKUs, shipped by the platform's freight, buyers with an
// address each.
void SeedShop(const testsupport::ScratchDb& db) {
    const std::string usd = R"('{"quote_currency":"USD","exchange_rates":[{"currency":"USD","rate":1}]}')";
    std::string sql =
        "INSERT INTO admin_configs (name, value) VALUES ('currency', '{\"pay\":[\"USD\"],\"view\":[\"USD\"]}')"
        " ON DUPLICATE KEY UPDATE value = VALUES(value);"
        "INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter) VALUES "
        "(801, 1, 'Scale', 'default', " +
        usd +
        ");"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (801, 'scale.test');"
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
        "(801, 801, 'default', 'en-US', 'USD', 1);"
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(801, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
        // Freight: the platform shop's (1) templates.
        "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES (801, 1, 't', '[\"US\"]');"
        "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
        "fixed_freight) VALUES (851, 1, 801, 'five', 'r', 1, 5);"
        "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (8101, 'main', 801);"
        "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
        "(801, 801, 'Plenty', 1, 0), (802, 801, 'Hot', 1, 0);"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
        "(8001, 801, 801, '', 10, 100000), (8002, 801, 802, '', 3, 100000);";
    std::string members = "INSERT INTO mall_members (member_id, nick, email, salt) VALUES ";
    std::string addresses = "INSERT INTO mall_address (address_id, member_id, country, state, city) VALUES ";
    for (int64_t m = kFirstMember; m < kFirstMember + kBuyers; ++m) {
        const std::string id = std::to_string(m);
        members += "(" + id + ", 'm" + id + "', 'm" + id + "@scale.test', 'abcdef'),";
        addresses += "(" + id + ", " + id + ", 'US', 'NY', 'New York'),";
    }
    members.back() = ';';
    addresses.back() = ';';
    db.Exec(sql + members + addresses);
}

// Places one unit of `sku` for the member on the server at `port`, again while the stock lock
// is busy (3105); answers the reply's code.
int64_t Place(uint16_t port, const std::string& token, int64_t member, int64_t sku) {
    const std::string address = std::to_string(member);
    Json body{{"preview_serial_id", "s1"},
              {"fx_id", "7"},
              {"shopping_list", Json::array({Json{{"sku_id", std::to_string(sku)}, {"num", 1}, {"sku_prop", "x"}}})},
              {"address_id", address},
              {"billing_address_id", address},
              {"express", Json::array({Json{{"shop_id", "801"}, {"carry_id", "851"}}})}};
    httptest::Request req;
    req.method = "POST";
    req.target = "/mall/order/create";
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"}, {"Cookie", kCookie}, {"Authorization", "Bearer " + token}};
    int64_t code = -1;
    auto backoff = std::chrono::milliseconds(1);
    for (int attempt = 0; attempt < 60; ++attempt) {
        Json j = Json::parse(httptest::Send(port, req).body, nullptr, false);
        code = j.is_object() ? j.value("code", int64_t{-2}) : -2;
        if (code != 3105) break;
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(50));
    }
    return code;
}

TEST_F(ScaleOut, TwoServersSplitAPlacementBurst) {
    const std::string prefix = testsupport::UniqueName("so_") + ":";
    testsupport::ServerGroup servers(db_->Name(), prefix, kQueueYaml);
    SeedShop(*db_);
    db::DB().Reload();
    internal::RegisterServices();
    auto pool = redisservice::DefaultPool();
    pool->Command("HSET", redisservice::Key{inventory::Pool::Key(kWarehouse)}, std::to_string(kPlentySku),
                  kPlentyUnits, std::to_string(kHotSku), kHotUnits);
    // Order-flow messages left in the outbox a while ago: the relay job sends them.
    for (int i = 0; i < kOutboxRows; ++i)
        db_->Exec("INSERT INTO mall_order_flow_outbox (order_id, body, create_time) VALUES ('relay" +
                  std::to_string(i) + "', '{\"order_id\":\"relay" + std::to_string(i) +
                  "\"}', UTC_TIMESTAMP() - INTERVAL 2 MINUTE)");
    std::vector<std::string> tokens;
    {
        model::Context ctx = model::Context::Background();
        for (int64_t m = kFirstMember; m < kFirstMember + kBuyers; ++m)
            tokens.push_back(service::mall::MallMember().GenerateToken(ctx, {m, "en-US", "86"}));
    }

    servers.Start(2);
    const auto a = MachineIds(servers.Output(0)), b = MachineIds(servers.Output(1));
    ASSERT_GE(a.first, 0) << servers.Output(0);
    ASSERT_GE(b.first, 0) << servers.Output(1);
    // One host, no server.machineId: the same first choices, so the second took the next free ids.
    EXPECT_NE(a.first, b.first);
    EXPECT_NE(a.second, b.second);

    // Every buyer at once, half on each server: one unit of the plenty SKU, then one of the hot.
    std::vector<int64_t> plenty(kBuyers, -1), hot(kBuyers, -1);
    std::atomic<int> ready{0};
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i)
        buyers.emplace_back([&, i] {
            const uint16_t port = servers.Port(static_cast<size_t>(i % 2));
            ++ready;
            while (ready < kBuyers) std::this_thread::yield();
            plenty[i] = Place(port, tokens[i], kFirstMember + i, kPlentySku);
            hot[i] = Place(port, tokens[i], kFirstMember + i, kHotSku);
        });
    for (auto& t : buyers) t.join();

    // Every placement that should succeed did: no duplicate id was refused (2202).
    EXPECT_EQ(std::count(plenty.begin(), plenty.end(), 0), kBuyers) << ::testing::PrintToString(plenty);
    EXPECT_EQ(std::count(hot.begin(), hot.end(), 0), kHotUnits) << ::testing::PrintToString(hot);
    EXPECT_EQ(std::count(hot.begin(), hot.end(), 3605), kBuyers - kHotUnits) << ::testing::PrintToString(hot);
    // No oversell: the pool gave what it held, and every unit has its order and log row.
    model::Context ctx = model::Context::Background();
    EXPECT_EQ(inventory::Pool(ctx).GetStock(kWarehouse, kHotSku), 0);
    EXPECT_EQ(inventory::Pool(ctx).GetStock(kWarehouse, kPlentySku), kPlentyUnits - kBuyers);
    const int64_t orders = kBuyers + kHotUnits;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_order WHERE shop_id = 801"), orders);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_stockchange_log WHERE sku_id IN (8001, 8002)"), orders);
    // Ids unique; each server placed orders under its own checkout machine id (bits 8 to 23).
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT order_id) FROM mall_order WHERE shop_id = 801"), orders);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT prepay_id) FROM mall_prepay"), orders);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_prepay_details"), orders);
    const auto machines = testsupport::ColumnText(
        *db_, "SELECT DISTINCT (CAST(order_id AS UNSIGNED) >> 8) & 65535 FROM mall_order WHERE shop_id = 801 "
              "ORDER BY 1");
    EXPECT_EQ(machines, (std::vector<std::string>{std::to_string(std::min(a.second, b.second)),
                                                  std::to_string(std::max(a.second, b.second))}));

    // The relay runs every 10 s in both processes; each message leaves once across both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count("SELECT COUNT(*) FROM mall_order_flow_outbox WHERE order_id LIKE 'relay%'") > 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_order_flow_outbox WHERE order_id LIKE 'relay%'"), 0);
    std::vector<std::string> sent;
    for (const auto& stream : pool->Command("KEYS", prefix + "*order_flow*").elements) {
        redisservice::Reply entries = pool->Command("XRANGE", stream.str, "-", "+");
        for (const auto& e : entries.elements)
            if (e.elements.size() == 2)
                for (const auto& f : e.elements[1].elements)
                    if (f.str.find("\"relay") != std::string::npos) sent.push_back(f.str);
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"order_id":"relay0"})", R"({"order_id":"relay1"})",
                                              R"({"order_id":"relay2"})"}));
    EXPECT_TRUE(servers.Running(0) && servers.Running(1));

    servers.StopAll();
    db_->Exec(
        "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay;"
        "DELETE FROM mall_prepay_details; DELETE FROM mall_billing_address; DELETE FROM mall_stockchange_log;");
}

TEST_F(ScaleOut, AConfiguredMachineIdServesOneLiveProcess) {
    testsupport::ServerGroup servers(db_->Name(), testsupport::UniqueName("so_") + ":", "", "  machineId: 7\n");
    servers.Start(1);
    EXPECT_EQ(MachineIds(servers.Output(0)), std::make_pair(int64_t{7}, int64_t{7}));
    auto refused = [&] {
        auto r = servers.StartRefused();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("server.machineId 7 is held by another live process"), std::string::npos)
            << r.out << r.err;
    };
    refused();
    // A process that stopped freed its lease: the next one starts on the id at once.
    servers.Stop(0);
    const size_t next = servers.Start(1);
    EXPECT_EQ(MachineIds(servers.Output(next)), std::make_pair(int64_t{7}, int64_t{7}));
    // A killed one's lease stands until it lapses: the id is not given to another meanwhile.
    servers.Kill(next);
    refused();
}

}  // namespace
