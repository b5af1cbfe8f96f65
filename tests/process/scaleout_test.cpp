// Two real server processes on one database and Redis (testsupport::ServerGroup): a placement
// burst split across them, their machine ids, the scheduled relay shared between them, and a
// configured machine id that a second live process may not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
#include "tests/support/placement_shop.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"

namespace process_scaleout_test {
namespace {

namespace shop = testsupport::placementshop;

constexpr int64_t kHotUnits = 25;  // of shop::kHotSku; shop::kPlentySku has enough for every buyer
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
    // One database for the suite's servers, installed as a start would.
    static void SetUpTestSuite() {
        db_ = std::make_unique<testsupport::ScratchDb>();
        testsupport::LoadServerSchema(*db_);
    }
    static void TearDownTestSuite() { db_.reset(); }

    static std::string Text(const std::string& sql) { return testsupport::ColumnText(*db_, sql).at(0); }
    static int64_t Count(const std::string& sql) { return std::stoll(Text(sql)); }

    // The guest and checkout machine ids a server logged at its start.
    static std::pair<int64_t, int64_t> MachineIds(const std::string& output) {
        std::smatch m;
        static const std::regex line("machine ids: guest (\\d+), checkout (\\d+)");
        if (!std::regex_search(output, m, line)) return {-1, -1};
        return {std::stoll(m[1].str()), std::stoll(m[2].str())};
    }

    static inline std::unique_ptr<testsupport::ScratchDb> db_;
};

TEST_F(ScaleOut, TwoServersSplitAPlacementBurst) {
    const std::string prefix = testsupport::UniqueName("so_") + ":";
    testsupport::ServerGroup servers(db_->Name(), prefix, kQueueYaml);
    shop::Seed(*db_, kFirstMember, kBuyers);
    db::DB().Reload();
    internal::RegisterServices();
    shop::Stock(shop::kPlentySku, kPlentyUnits);
    shop::Stock(shop::kHotSku, kHotUnits);
    auto pool = redisservice::DefaultPool();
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
            plenty[i] = shop::Place(port, tokens[i], kFirstMember + i, shop::kPlentySku);
            hot[i] = shop::Place(port, tokens[i], kFirstMember + i, shop::kHotSku);
        });
    for (auto& t : buyers) t.join();

    // Every placement that should succeed did: no duplicate id was refused (2202).
    EXPECT_EQ(std::count(plenty.begin(), plenty.end(), 0), kBuyers) << ::testing::PrintToString(plenty);
    EXPECT_EQ(std::count(hot.begin(), hot.end(), 0), kHotUnits) << ::testing::PrintToString(hot);
    EXPECT_EQ(std::count(hot.begin(), hot.end(), 3605), kBuyers - kHotUnits) << ::testing::PrintToString(hot);
    // No oversell: the pool gave what it held, and every unit has its order and log row.
    model::Context ctx = model::Context::Background();
    EXPECT_EQ(inventory::Pool(ctx).GetStock(shop::kWarehouse, shop::kHotSku), 0);
    EXPECT_EQ(inventory::Pool(ctx).GetStock(shop::kWarehouse, shop::kPlentySku), kPlentyUnits - kBuyers);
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
}  // namespace process_scaleout_test
