// Redis coming back with older data in the middle of a placement burst over two server processes:
// a persisted private Redis (append-only, every second) whose files are copied at a moment T; the
// shop sells on (a third of the orders paid, members logging out and banned), then Redis is
// killed and started from the copy, as after a host crash that lost the last second of its file,
// a replica promoted late or a restored snapshot. The database stays the judge: no SKU sells more
// than its stock, no stock row goes below zero, the pool is found built on other data and its counts set again,
// the reconciliation leaves pool + held + sold = stock, the close job leaves every prepay paid or
// closed, and no ended or banned session works again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/orderdomain/notify/notify.h"
#include "app/domain/orderdomain/placement/placement.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/mall/order/order.h"
#include "app/model/context.h"
#include "app/service/admin/member.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/placement_shop.h"
#include "tests/support/private_redis.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/timeutil/timeutil.h"

namespace outage_older_redis_test {
namespace {

namespace shop = testsupport::placementshop;

constexpr int kBuyers = 12;
constexpr int64_t kFirstMember = 70001;
constexpr int64_t kHotUnits = 10;
constexpr int64_t kPlentyUnits = 3000;
// The members whose sessions end after the copy: one logs out, one is banned on the platform, one
// by the shop.
constexpr int64_t kLoggedOut = kFirstMember + kBuyers, kBanned = kLoggedOut + 1, kShopBanned = kLoggedOut + 2;

const std::string kExtraYaml =
    "queue:\n  driver: \"redis\"\n  runWithMain: false\n  redis:\n    address: \"127.0.0.1:" +
    std::to_string(testsupport::TestRedisPort()) + "\"\n    db: 0\ncheckout:\n  orderLockLease: 3\n";

using SteadyClock = std::chrono::steady_clock;
double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using shop::MallCode;
using shop::TokenOf;

// Pays every order of the prepay as the gateway's notification does (a paying flow per order).
void Pay(const testsupport::ScratchDb& db, const std::string& prepayId, int64_t member) {
    model::Context ctx = model::Context::Background();
    for (const auto& order :
         testsupport::ColumnText(db, "SELECT detail_id FROM mall_prepay_details WHERE prepay_id = '" + prepayId + "'")) {
        const std::string paying = "pay-" + order;
        db.Exec("INSERT INTO mall_paying_flow (order_id, paying_id, status, create_time) VALUES ('" + order + "', '" +
                paying + "', 0, NOW())");
        notify::Paid(ctx, {paying, "tx-" + order, std::to_string(member), "2026-12-18 10:00:00"});
    }
}

struct Loss {
    const char* name;
    int sellBeforeCopyMs;  // the burst before the copy
    int sellAfterCopyMs;   // what the older data misses: the burst after the copy
    bool closeAfterCopy;   // the close job runs after the copy too (units back in the newer pool)
};

struct Figures {
    int64_t hotPlacedAfterLoss = 0;
    double poolMatchedAfter = -1;  // seconds from the restart until the hot count was set on the new data
    int64_t tokensRefused = 0;
    int64_t tokensTried = 0;
};

Figures RunLoss(const Loss& loss) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    auto count = [&](const std::string& sql) { return std::stoll(testsupport::ColumnText(db, sql).at(0)); };
    testsupport::PrivateRedis redis(true);
    const std::string prefix = testsupport::UniqueName("older_") + ":";
    testsupport::ServerGroup servers(db.Name(), prefix, kExtraYaml);
    testsupport::ServersOnRedis pointed(servers, redis.Port());
    internal::RegisterServices();
    shop::Seed(db, kFirstMember, kBuyers + 3);
    db.Exec("INSERT IGNORE INTO mall_shop_member (member_id, shop_id, create_time) SELECT member_id, 801, NOW() "
            "FROM mall_members WHERE member_id >= " + std::to_string(kFirstMember));
    // The stock is the database's: the pool is built from it by the first pick.
    db.Exec("INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES (8101, " +
            std::to_string(shop::kPlentySku) + ", " + std::to_string(kPlentyUnits) + ", 801), (8101, " +
            std::to_string(shop::kHotSku) + ", " + std::to_string(kHotUnits) + ", 801)");
    std::vector<std::string> tokens;
    for (int64_t m = kFirstMember; m < kFirstMember + kBuyers; ++m) tokens.push_back(TokenOf(m));
    const std::map<int64_t, std::string> ending{
        {kLoggedOut, TokenOf(kLoggedOut)}, {kBanned, TokenOf(kBanned)}, {kShopBanned, TokenOf(kShopBanned)}};
    servers.Start(2);
    for (const auto& [m, t] : ending) EXPECT_NE(MallCode(servers.Port(0), "/mall/cart/get", t), 61) << m;  // signed in

    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    // The buyers wait while the close job runs: its clock is two hours on, so every order placed
    // meanwhile would be due at once and the run would chase the burst for as long as the buyers
    // outpace it (minutes on two cores).
    std::atomic<bool> paused{false};
    std::mutex mu;
    std::map<int64_t, int> codes;
    int64_t hotAfterLoss = 0;
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i)
        buyers.emplace_back([&, i] {
            std::string token = tokens[static_cast<size_t>(i)];
            const int64_t member = kFirstMember + i;
            for (int n = 0, placed = 0; !stop;) {
                if (paused) {
                    Pause(5);
                    continue;
                }
                const int64_t sku = n % 3 == 2 ? shop::kHotSku : shop::kPlentySku;
                std::string reply;
                int64_t code = -1;
                try {
                    code = shop::Place(servers.Port(static_cast<size_t>(i % 2)), token, member, sku, &reply,
                                       "older-" + std::to_string(n));
                } catch (const std::exception&) {
                }
                if (code == 0 || code == 3605) ++n;
                if (code == 61) token = TokenOf(member);  // signed out by the loss: sign in again
                if (code == 0 && ++placed % 3 == 0) {  // a third of the orders paid
                    try {
                        Pay(db, nlohmann::json::parse(reply)["data"]["prepay_id"].get<std::string>(), member);
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "payment: " << e.what();
                    }
                }
                // A pace that keeps the orders of the whole run to a few thousand.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard lock(mu);
                ++codes[code];
                if (code == 0 && sku == shop::kHotSku && lost) ++hotAfterLoss;
            }
        });

    model::Context ctx = model::Context::Background();
    inventory::Pool pool(ctx);
    Pause(loss.sellBeforeCopyMs);
    struct Copy {
        std::filesystem::path dir = std::filesystem::temp_directory_path() / testsupport::UniqueName("older_copy_");
        ~Copy() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } copy;
    redis.CopyFiles(copy.dir);
    Pause(loss.sellAfterCopyMs / 2);
    if (loss.closeAfterCopy) {
        paused = true;
        {
            timeutil::ManualClock clock(utility::DateTime::FromUnix(timeutil::NowUTC().unix + 2 * 3600));
            logic::mall::CloseTimeOutPrepays(ctx);
        }
        paused = false;
    }
    // The sessions that end after the copy: the older data has no trace of their ends.
    EXPECT_EQ(MallCode(servers.Port(0), "/mall/member/logout", ending.at(kLoggedOut)), 0);
    service::admin::Member().AddBlackList(ctx, kBanned);
    service::admin::Member().AddShopBlackList(ctx, kShopBanned, shop::kShop);
    Pause(loss.sellAfterCopyMs / 2);
    redis.RestartFrom(copy.dir);
    const auto restarted = SteadyClock::now();
    lost = true;
    Figures out;
    // The hot SKU's count is trusted again once a pick has set it on the data the server now
    // holds (or a rebuild the whole hash): at once on an ordinary build, seconds later with two
    // instrumented servers on two busy cores (placements there took over half a second each).
    while (Seconds(SteadyClock::now() - restarted) < 30) {
        try {
            auto mark = redisservice::DefaultPool()->Command(
                "HGET", redisservice::Key{inventory::Pool::MarksKey(shop::kWarehouse)}, std::to_string(shop::kHotSku));
            if (pool.Built(shop::kWarehouse) || (!mark.IsNil() && mark.str == pool.Source())) {
                out.poolMatchedAfter = Seconds(SteadyClock::now() - restarted);
                break;
            }
        } catch (const std::exception&) {
        }
        Pause(5);
    }
    Pause(1500);
    stop = true;
    for (auto& t : buyers) t.join();
    out.hotPlacedAfterLoss = hotAfterLoss;

    // Every ended or banned session is refused on both servers, whatever Redis lost: it reads
    // nothing and places nothing.
    for (const auto& [m, t] : ending)
        for (size_t server : {0, 1}) {
            std::string reply;
            const int64_t read = MallCode(servers.Port(server), "/mall/cart/get", t);
            const int64_t place = shop::Place(servers.Port(server), t, m, shop::kPlentySku, &reply, "ended");
            out.tokensTried += 2;
            out.tokensRefused += (read != 0) + (place != 0);
            EXPECT_NE(read, 0) << "member " << m << " on server " << server;
            EXPECT_NE(place, 0) << "member " << m << " on server " << server << ": " << reply;
        }
    servers.StopAll();

    // The database never sold more than it holds.
    const std::pair<int64_t, int64_t> skus[] = {{shop::kPlentySku, kPlentyUnits}, {shop::kHotSku, kHotUnits}};
    auto row = [&](const char* column, int64_t sku) {
        return count(std::string("SELECT ") + column + " FROM mall_warehouse_stock WHERE warehouse_id = 8101 AND sku_id = " +
                     std::to_string(sku));
    };
    auto placed = [&](int64_t sku) {
        return count("SELECT COALESCE(SUM(i.num), 0) FROM mall_order_items i JOIN mall_order o ON o.order_id = i.order_id "
                     "WHERE o.status <> 'ORDER_CLOSED' AND i.sku_id = " + std::to_string(sku));
    };
    auto sold = [&](int64_t sku) {
        return count("SELECT COALESCE(SUM(i.num), 0) FROM mall_order_items i JOIN mall_order o ON o.order_id = i.order_id "
                     "WHERE o.status = 'ORDER_WAIT_SHIP' AND i.sku_id = " + std::to_string(sku));
    };
    for (const auto& [sku, stock] : skus) {
        SCOPED_TRACE("sku " + std::to_string(sku));
        EXPECT_LE(placed(sku), stock);
        EXPECT_GE(row("stock_quantity", sku), 0);
        EXPECT_GE(row("held", sku), 0);
        EXPECT_GE(row("stock_quantity - held", sku), 0);
        EXPECT_EQ(row("stock_quantity", sku) + sold(sku), stock);
    }

    // The picks left by the burst settled, then the reconciliation: pool + held + sold = stock.
    redisservice::DefaultPool()->Command("DEL", redisservice::Key{"inventory-pick-sweep"});
    redisservice::DefaultPool()->Command("DEL", redisservice::Key{inventory::kLockKey});
    {
        timeutil::ManualClock clock(utility::DateTime::FromUnix(timeutil::NowUTC().unix + 2 * 3600));
        while (placement::SweepAbandonedPicks(ctx) > 0) {
        }
        for (const auto& c : pool.Reconcile({shop::kWarehouse}))
            std::cout << loss.name << ": reconciled sku " << c.SkuId << ": " << (c.Before ? *c.Before : -1) << " -> "
                      << (c.After ? *c.After : -1) << "\n";
        EXPECT_EQ(pool.Reconcile({shop::kWarehouse}).size(), 0u);
        for (const auto& [sku, stock] : skus)
            EXPECT_EQ(pool.GetStock(shop::kWarehouse, sku) + row("held", sku) + sold(sku), stock) << "sku " << sku;

        // The close job: every prepay paid or closed, every unit of the closed ones back.
        logic::mall::CloseTimeOutPrepays(ctx);
        clock.Advance(120);
        logic::mall::CloseTimeOutPrepays(ctx);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM mall_prepay WHERE status NOT IN ('CLOSED', 'COMPLETED')"), 0);
    for (const auto& [sku, stock] : skus) {
        EXPECT_EQ(row("held", sku), 0) << "sku " << sku;
        EXPECT_EQ(pool.GetStock(shop::kWarehouse, sku) + sold(sku), stock) << "sku " << sku;
    }
    std::cout << loss.name << ": replies (code: count) " << ::testing::PrintToString(codes) << "; 10-unit SKU placed "
              << placed(shop::kHotSku) << " (" << out.hotPlacedAfterLoss << " after the loss), sold " << sold(shop::kHotSku)
              << "; pool set on the new data " << out.poolMatchedAfter << " s after the restart; 3,000-unit SKU sold "
              << sold(shop::kPlentySku) << "; ended tokens refused " << out.tokensRefused << " of " << out.tokensTried
              << "\n";
    EXPECT_GE(out.poolMatchedAfter, 0) << "the pool was not set again";
    return out;
}

// About a second of writes lost (a host crash with an append-only file written every second).
TEST(OlderRedis, ASecondLostSellsNoUnitTwice) { RunLoss({"1 s lost", 1200, 1000, false}); }

// Longer (a replica promoted late, a snapshot restored): more sold, paid and closed after the copy.
TEST(OlderRedis, LongerLostSellsNoUnitTwice) { RunLoss({"longer lost", 800, 2500, true}); }

}  // namespace
}  // namespace outage_older_redis_test
