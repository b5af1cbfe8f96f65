// A placement burst over two real server processes while one of them is killed, the database goes
// away and comes back, then Redis does (loopback forwarders in front of the shared MariaDB and
// Redis, cut for the servers alone), then the pick sweep and the close job: every unit is in the
// pool or held by an unpaid order, every prepay ends closed with its orders, and no buyer stays
// locked out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/orderdomain/placement/placement.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/mall/order/order.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/placement_shop.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"
#include "tests/support/tcp_proxy.h"
#include "utility/timeutil/timeutil.h"

namespace process_fault_gate_test {
namespace {
// Named apart from the scale-out test's constants: both files compile in one batch.
namespace gate {

namespace shop = testsupport::placementshop;

constexpr int kBuyers = 40;
constexpr int64_t kFirstMember = 60001;
constexpr int64_t kPlentyUnits = 100000;
constexpr int64_t kHotUnits = 30;

// The queue consumed by no process; the member's order lock a short lease, so that the locks of
// the killed process lapse within the test.
// What a buyer may be answered in the burst: placed, out of stock, busy (the database or Redis
// away), the
// member's lock held (its request cut on the killed process, until the lease lapses), or no
// reply (-1, -2) from the process being killed.
const std::set<int64_t> kExpected{0, 3605, 2600, 3011, -1, -2};

const std::string kExtraYaml =
    "queue:\n  driver: \"redis\"\n  runWithMain: false\n  redis:\n    address: \"127.0.0.1:" +
    std::to_string(testsupport::TestRedisPort()) + "\"\n    db: 0\ncheckout:\n  orderLockLease: 3\n";

TEST(FaultGate, ABurstSurvivesAKilledProcessAndTheDatabaseAndRedisGoingAway) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    auto count = [&](const std::string& sql) { return std::stoll(testsupport::ColumnText(db, sql).at(0)); };

    const std::string prefix = testsupport::UniqueName("gate_") + ":";
    testsupport::ServerGroup servers(db.Name(), prefix, kExtraYaml);
    // The servers reach MariaDB and Redis through forwarders; this process goes on directly.
    testsupport::TcpProxy mysql(static_cast<uint16_t>(testsupport::TestDbParams().port));
    testsupport::TcpProxy redis(static_cast<uint16_t>(testsupport::TestRedisPort()));
    std::string config = testsupport::Slurp(servers.Dir().Path() / "config" / "config.yaml");
    config = std::regex_replace(config, std::regex("\n    port: \\d+\n"),
                                "\n    port: " + std::to_string(mysql.Port()) + "\n");
    config = std::regex_replace(
        config, std::regex("\"127\\.0\\.0\\.1:" + std::to_string(testsupport::TestRedisPort()) + "\""),
        "\"127.0.0.1:" + std::to_string(redis.Port()) + "\"");
    servers.Dir().WriteFile("config/config.yaml", config);
    shop::Seed(db, kFirstMember, kBuyers);
    db::DB().Reload();
    internal::RegisterServices();
    shop::Stock(shop::kPlentySku, kPlentyUnits);
    shop::Stock(shop::kHotSku, kHotUnits);
    std::vector<std::string> tokens;
    {
        model::Context ctx = model::Context::Background();
        for (int64_t m = kFirstMember; m < kFirstMember + kBuyers; ++m)
            tokens.push_back(service::mall::MallMember().GenerateToken(ctx, {m, "en-US", "86"}));
    }
    servers.Start(2);

    // Every buyer places one unit after another, every third of the scarce SKU, on the server of
    // its half; once that one is gone, on the other. A checkout that got no answer or an error is
    // tried again as such (the same preview serial), as a buyer's page would.
    std::atomic<bool> stop{false}, killed{false};
    std::mutex mu;
    std::set<std::string> answered;  // prepay ids answered as placed
    std::map<int64_t, int> codes;
    std::vector<std::string> odd;
    std::vector<int> checkouts(kBuyers, 0);
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i)
        buyers.emplace_back([&, i] {
            for (int n = 0; !stop;) {
                const size_t server = killed ? 0 : static_cast<size_t>(i % 2);
                const int64_t sku = n % 3 == 2 ? shop::kHotSku : shop::kPlentySku;
                std::string reply;
                int64_t code = -1;  // no reply: the process died under the request
                try {
                    code = shop::Place(servers.Port(server), tokens[i], kFirstMember + i, sku, &reply,
                                       "gate-" + std::to_string(n));
                } catch (const std::exception&) {
                }
                checkouts[i] = n + 1;
                if (code == 0 || code == 3605) ++n;
                std::lock_guard lock(mu);
                ++codes[code];
                if (!kExpected.count(code) && odd.size() < 5) odd.push_back(reply);
                if (code == 0)
                    answered.insert(nlohmann::json::parse(reply)["data"]["prepay_id"].get<std::string>());
            }
        });
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    pause(1500);
    servers.Kill(1);
    killed = true;
    pause(1000);
    mysql.Cut();
    pause(3000);
    mysql.Resume();
    pause(1000);
    redis.Cut();
    pause(2000);
    redis.Resume();
    pause(2000);
    stop = true;
    for (auto& t : buyers) t.join();
    servers.StopAll();
    ASSERT_GT(answered.size(), 0U) << ::testing::PrintToString(codes);
    std::cout << "gate burst replies (code: count): " << ::testing::PrintToString(codes) << "\n";
    // An outage is answered busy (2600): never as a missing shop or record, never with the
    // driver's text.
    for (const auto& [code, n] : codes) EXPECT_TRUE(kExpected.count(code)) << code << " x" << n;
    EXPECT_EQ(odd, std::vector<std::string>{});

    // Every placement answered as placed is there.
    std::string ids;
    for (const auto& id : answered) ids += (ids.empty() ? "'" : ",'") + id + "'";
    EXPECT_EQ(count("SELECT COUNT(*) FROM mall_prepay WHERE prepay_id IN (" + ids + ")"),
              static_cast<int64_t>(answered.size()));
    // A checkout tried again after an error that had in fact committed was not placed twice.
    for (int i = 0; i < kBuyers; ++i)
        EXPECT_LE(
            count("SELECT COUNT(*) FROM mall_prepay WHERE member_id = " + std::to_string(kFirstMember + i)),
            checkouts[i])
            << "member " << kFirstMember + i;

    // Past the pick records' age: the sweep settles what the killed process and the outage left.
    model::Context ctx = model::Context::Background();
    timeutil::ManualClock clock(utility::DateTime::FromUnix(timeutil::NowUTC().unix + 2 * 3600));
    while (placement::SweepAbandonedPicks(ctx) > 0) {
    }
    inventory::Pool pool(ctx);
    auto held = [&](int64_t sku) {
        return count(
            "SELECT COALESCE(SUM(l.change_quantity), 0) FROM mall_stockchange_log l JOIN mall_order o "
            "ON o.order_id = l.order_id WHERE o.status = 'ORDER_WAIT_PAYMENT' AND l.sku_id = " +
            std::to_string(sku));
    };
    const std::pair<int64_t, int64_t> skus[] = {{shop::kPlentySku, kPlentyUnits}, {shop::kHotSku, kHotUnits}};
    for (const auto& [sku, stock] : skus)
        EXPECT_EQ(pool.GetStock(shop::kWarehouse, sku) + held(sku), stock) << "sku " << sku;
    EXPECT_EQ(redisservice::DefaultPool()->Command("ZCARD", redisservice::Key{inventory::kPicksKey}).integer,
              0);

    // Past every prepay's end: the close job closes them all and gives every unit back.
    logic::mall::CloseTimeOutPrepays(ctx);
    clock.Advance(120);
    logic::mall::CloseTimeOutPrepays(ctx);
    for (const auto& [sku, stock] : skus) {
        EXPECT_EQ(pool.GetStock(shop::kWarehouse, sku), stock) << "sku " << sku;
        EXPECT_EQ(held(sku), 0) << "sku " << sku;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM mall_prepay WHERE status <> 'CLOSED'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mall_order WHERE status <> 'ORDER_CLOSED'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mall_stockchange_log"), 0);

    // The killed process's and the cut requests' member locks lapse with their lease.
    auto locks = [&] {
        return redisservice::DefaultPool()->Command("KEYS", prefix + "orderlock_*").elements.size();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (locks() > 0 && std::chrono::steady_clock::now() < deadline) pause(200);
    EXPECT_EQ(locks(), 0U);
}

}  // namespace gate
}  // namespace
}  // namespace process_fault_gate_test
