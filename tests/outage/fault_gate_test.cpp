// A placement burst over two real server processes while one of them is killed, the database goes
// away and comes back, then Redis does (loopback forwarders in front of the shared MariaDB and
// Redis, cut for the servers alone), then the pick sweep and the close job: every unit is in the
// pool or held by an unpaid order, every prepay ends closed with its orders, and no buyer stays
// locked out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/mall_skus.h"
#include "app/domain/orderdomain/placement/placement.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/mall/order/order.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/placement_shop.h"
#include "tests/support/private_redis.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"
#include "tests/support/tcp_proxy.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace outage_fault_gate_test {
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

// Past the pick records' age the sweep settles what the burst left: every unit is in the pool or
// held by an unpaid order. Past every prepay's end the close job closes them all and gives every
// unit back.
void SettleAndClose(const testsupport::ScratchDb& db) {
    auto count = [&](const std::string& sql) { return std::stoll(testsupport::ColumnText(db, sql).at(0)); };
    // Every server has stopped: a sweep lock left behind by one that lost Redis in the middle of
    // its run (it could not free it) belongs to nobody, and would keep this sweep off for its
    // minute.
    redisservice::DefaultPool()->Command("DEL", redisservice::Key{"inventory-pick-sweep"});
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
}

// Points the servers' configuration at the forwarders in front of MariaDB and Redis.
void ThroughForwarders(testsupport::ServerGroup& servers, const testsupport::TcpProxy& mysql,
                       const testsupport::TcpProxy& redis) {
    std::string config = testsupport::Slurp(servers.Dir().Path() / "config" / "config.yaml");
    config = std::regex_replace(config, std::regex("\n    port: \\d+\n"),
                                "\n    port: " + std::to_string(mysql.Port()) + "\n");
    config = std::regex_replace(
        config, std::regex("\"127\\.0\\.0\\.1:" + std::to_string(testsupport::TestRedisPort()) + "\""),
        "\"127.0.0.1:" + std::to_string(redis.Port()) + "\"");
    servers.Dir().WriteFile("config/config.yaml", config);
}

TEST(FaultGate, ABurstSurvivesAKilledProcessAndTheDatabaseAndRedisGoingAway) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    auto count = [&](const std::string& sql) { return std::stoll(testsupport::ColumnText(db, sql).at(0)); };

    const std::string prefix = testsupport::UniqueName("gate_") + ":";
    testsupport::ServerGroup servers(db.Name(), prefix, kExtraYaml);
    // The servers reach MariaDB and Redis through forwarders; this process goes on directly.
    testsupport::TcpProxy mysql(static_cast<uint16_t>(testsupport::TestDbParams().port));
    testsupport::TcpProxy redis(static_cast<uint16_t>(testsupport::TestRedisPort()));
    ThroughForwarders(servers, mysql, redis);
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

    SettleAndClose(db);

    // The killed process's and the cut requests' member locks lapse with their lease.
    auto locks = [&] {
        return redisservice::DefaultPool()->Command("KEYS", prefix + "orderlock_*").elements.size();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (locks() > 0 && std::chrono::steady_clock::now() < deadline) pause(200);
    EXPECT_EQ(locks(), 0U);
}

// The servers' configuration and this process's pointed at a private Redis (without
// persistence); this process's configuration is a copy of its own, restored on destruction.
// The servers and this process on the test's own Redis.
class OnPrivateRedis : public testsupport::ServersOnRedis {
public:
    OnPrivateRedis(testsupport::ServerGroup& servers, const testsupport::PrivateRedis& redis)
        : testsupport::ServersOnRedis(servers, redis.Port()) {}
};

// The code of a storefront call with the member's token.
int64_t MallCode(uint16_t port, const std::string& target, const std::string& token) {
    httptest::Request req;
    req.method = "POST";
    req.target = target;
    req.body = "{}";
    req.headers = {{"Content-Type", "application/json"},
                   {"Cookie", shop::kCookie},
                   {"Authorization", "Bearer " + token}};
    auto j = nlohmann::json::parse(httptest::Send(port, req).body, nullptr, false);
    return j.is_object() ? j.value("code", int64_t{-2}) : -2;
}

std::string TokenOf(int64_t member) {
    model::Context ctx = model::Context::Background();
    return service::mall::MallMember().GenerateToken(ctx, {member, "en-US", "86"});
}

// Besides kExpected, once Redis lost its data: signed out (61, the buyer signs in again) and no
// order id until the process has claimed its machine id again (3003).
const std::set<int64_t> kLostExpected{61, 3003};

using SteadyClock = std::chrono::steady_clock;
double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Redis loses everything in the middle of a placement burst over two processes: first a
// FLUSHALL, then a restart without persistence. Within a bounded time the shop sells again (the
// pool rebuilt from the database, the buyers signed in again), every unit is in the pool or
// held by an unpaid order, the close job closes every prepay with its orders, no logged-out
// token works again and no order is placed at a price older than the last change.
TEST(FaultGate, ABurstSurvivesRedisLosingItsData) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    auto count = [&](const std::string& sql) { return std::stoll(testsupport::ColumnText(db, sql).at(0)); };
    testsupport::PrivateRedis redis;
    const std::string prefix = testsupport::UniqueName("gate_lost_") + ":";
    testsupport::ServerGroup servers(db.Name(), prefix, kExtraYaml);
    OnPrivateRedis pointed(servers, redis);
    shop::Seed(db, kFirstMember, kBuyers + 4);
    internal::RegisterServices();
    // The stock is the database's: the pool is built from it by the first pick.
    db.Exec(
        "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES (8101, " +
        std::to_string(shop::kPlentySku) + ", " + std::to_string(kPlentyUnits) + ", 801), (8101, " +
        std::to_string(shop::kHotSku) + ", " + std::to_string(kHotUnits) + ", 801)");
    std::vector<std::string> tokens;
    for (int64_t m = kFirstMember; m < kFirstMember + kBuyers; ++m) tokens.push_back(TokenOf(m));
    servers.Start(2);
    // Four members who logged out before Redis lost its data.
    std::vector<std::string> ended;
    for (int64_t m = kFirstMember + kBuyers; m < kFirstMember + kBuyers + 4; ++m) {
        ended.push_back(TokenOf(m));
        EXPECT_EQ(MallCode(servers.Port(0), "/mall/member/logout", ended.back()), 0);
        EXPECT_EQ(MallCode(servers.Port(1), "/mall/cart/get", ended.back()), 61);
    }

    std::atomic<bool> stop{false};
    std::mutex mu;
    std::set<std::string> answered;
    std::map<int64_t, int> codes;
    std::vector<std::string> odd;
    std::vector<SteadyClock::time_point> placedAt;
    int64_t signedOut = 0;  // buyers' tokens refused once Redis had lost its data
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i)
        buyers.emplace_back([&, i] {
            std::string token = tokens[static_cast<size_t>(i)];
            for (int n = 0; !stop;) {
                const int64_t sku = n % 3 == 2 ? shop::kHotSku : shop::kPlentySku;
                std::string reply;
                int64_t code = -1;
                try {
                    code = shop::Place(servers.Port(static_cast<size_t>(i % 2)), token, kFirstMember + i, sku,
                                       &reply, "lost-" + std::to_string(n));
                } catch (const std::exception&) {
                }
                if (code == 0 || code == 3605) ++n;
                if (code == 61) token = TokenOf(kFirstMember + i);  // signed out: sign in again
                std::lock_guard lock(mu);
                ++codes[code];
                if (code == 61) ++signedOut;
                if (!kExpected.count(code) && !kLostExpected.count(code) && odd.size() < 5)
                    odd.push_back(reply);
                if (code == 0) {
                    answered.insert(nlohmann::json::parse(reply)["data"]["prepay_id"].get<std::string>());
                    placedAt.push_back(SteadyClock::now());
                }
            }
        });
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    model::Context ctx = model::Context::Background();
    inventory::Pool pool(ctx);
    auto units = [&] {
        return std::to_string(pool.GetStock(shop::kWarehouse, shop::kPlentySku)) + "/" +
               std::to_string(pool.GetStock(shop::kWarehouse, shop::kHotSku));
    };
    pause(1500);
    const std::string beforeFlush = units();
    const auto flushed = SteadyClock::now();
    redisservice::DefaultPool()->Command("FLUSHALL");
    pause(1500);
    const std::string beforeRestart = units();
    redis.Restart();
    const auto restarted = SteadyClock::now();
    pause(1500);
    // A price change while the processes hold copies of the catalogue made after the restart.
    db::Mapped([&] {
        dao::MallSkus.Ctx(ctx)
            .Where(dao::MallSkus.Columns().SkuId, shop::kPlentySku)
            .Update(db::Data{{"price", 11}});
    });
    // A placement under way at the change may still price from before it; one that starts
    // 1.5 s later may not.
    pause(1500);
    const int64_t lastBefore = count("SELECT COALESCE(MAX(id), 0) FROM mall_order_items");
    pause(1000);
    stop = true;
    for (auto& t : buyers) t.join();
    // No ended token works again.
    for (const auto& t : ended)
        for (size_t server : {0, 1}) EXPECT_EQ(MallCode(servers.Port(server), "/mall/cart/get", t), 61);
    servers.StopAll();
    const std::string afterBurst = units();

    auto firstAfter = [&](SteadyClock::time_point from) -> double {
        double best = -1;
        for (auto t : placedAt)
            if (t > from && (best < 0 || Seconds(t - from) < best)) best = Seconds(t - from);
        return best;
    };
    const double afterFlush = firstAfter(flushed), afterRestart = firstAfter(restarted);
    std::cout << "redis lost: replies (code: count) " << ::testing::PrintToString(codes) << "\n"
              << "redis lost: first placement " << afterFlush << " s after FLUSHALL, " << afterRestart
              << " s after the restart; pool (plenty/hot) " << beforeFlush << " before the flush, "
              << beforeRestart << " before the restart, " << afterBurst
              << " after the burst; buyers' tokens refused " << signedOut << "\n";
    for (const auto& [code, n] : codes)
        EXPECT_TRUE(kExpected.count(code) || kLostExpected.count(code)) << code << " x" << n;
    EXPECT_EQ(odd, std::vector<std::string>{});
    EXPECT_GE(afterFlush, 0) << "nothing placed after the flush";
    EXPECT_GE(afterRestart, 0) << "nothing placed after the restart";
    EXPECT_LT(afterRestart, 1.5);

    // Every placement answered as placed is there; none after the change at the old price.
    std::string ids;
    for (const auto& id : answered) ids += (ids.empty() ? "'" : ",'") + id + "'";
    EXPECT_EQ(count("SELECT COUNT(*) FROM mall_prepay WHERE prepay_id IN (" + ids + ")"),
              static_cast<int64_t>(answered.size()));
    EXPECT_GT(count("SELECT COUNT(*) FROM mall_order_items WHERE sku_id = " +
                    std::to_string(shop::kPlentySku) + " AND price = 11"),
              0);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM mall_order_items WHERE sku_id = " + std::to_string(shop::kPlentySku) +
              " AND price <> 11 AND id > " + std::to_string(lastBefore)),
        0);

    // Every unit is in the pool or held by an unpaid order; the close job then closes them all.
    SettleAndClose(db);
}

// A write whose new version token Redis refuses (for 0.15 s): the token is set again once Redis
// takes writes, so the other process drops its copies and places at the new price within the
// retry's bound (not the copies' minute).
TEST(FaultGate, AVersionTokenThatCouldNotBeSetIsSetAgain) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    testsupport::PrivateRedis redis;
    const std::string prefix = testsupport::UniqueName("gate_token_") + ":";
    testsupport::ServerGroup servers(db.Name(), prefix, kExtraYaml);
    OnPrivateRedis pointed(servers, redis);
    shop::Seed(db, kFirstMember, 1);
    internal::RegisterServices();
    db.Exec(
        "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES (8101, " +
        std::to_string(shop::kPlentySku) + ", 1000, 801)");
    const std::string token = TokenOf(kFirstMember);
    servers.Start(1);
    auto price = [&](int n) {
        std::string reply;
        EXPECT_EQ(shop::Place(servers.Port(0), token, kFirstMember, shop::kPlentySku, &reply,
                              "v-" + std::to_string(n)),
                  0)
            << reply;
        const std::string prepay = nlohmann::json::parse(reply)["data"]["prepay_id"].get<std::string>();
        return testsupport::ColumnText(db,
                                       "SELECT i.price FROM mall_order_items i JOIN mall_prepay_details d ON "
                                       "d.detail_id = i.order_id WHERE d.prepay_id = '" +
                                           prepay + "'")
            .at(0);
    };
    EXPECT_EQ(price(0), "10.00");  // the server keeps a copy of the SKU from here on

    model::Context ctx = model::Context::Background();
    auto refuse = [&](int replicas) {
        redisservice::DefaultPool()->Command("CONFIG", "SET", "min-replicas-to-write",
                                             std::to_string(replicas));
    };
    refuse(1);
    db::Mapped([&] {
        dao::MallSkus.Ctx(ctx)
            .Where(dao::MallSkus.Columns().SkuId, shop::kPlentySku)
            .Update(db::Data{{"price", 12}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    refuse(0);
    const auto back = SteadyClock::now();
    std::string seen;
    for (int n = 1; n < 200 && (seen = price(n)) != "12.00"; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double took = Seconds(SteadyClock::now() - back);
    std::cout << "version token: the other process placed at the new price " << took
              << " s after Redis took writes again\n";
    EXPECT_EQ(seen, "12.00");
    EXPECT_LT(took, 2.0);
}

// The request log through a database outage and, apart, a Redis outage (the forwarders cut for
// the server alone, a second or two each): console and storefront requests served meanwhile are
// answered busy (2600) or as they really are, and once the service is back the log holds every
// one of them with the code and message it was answered.
TEST(FaultGate, TheRequestLogKeepsTheRequestsServedDuringAnOutage) {
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    const std::string prefix = testsupport::UniqueName("gatelog_") + ":";
    testsupport::ServerGroup servers(
        db.Name(), prefix,
        "queue:\n  driver: \"redis\"\n  runWithMain: true\n  redis:\n    address: \"127.0.0.1:" +
            std::to_string(testsupport::TestRedisPort()) +
            "\"\n    db: 0\n    claimIdleMs: 500\ntarvo:\n  log:\n    module: [\"admin\", \"mall\"]\n");
    testsupport::TcpProxy mysql(static_cast<uint16_t>(testsupport::TestDbParams().port));
    testsupport::TcpProxy redis(static_cast<uint16_t>(testsupport::TestRedisPort()));
    ThroughForwarders(servers, mysql, redis);
    constexpr int64_t kMember = 70001;
    shop::Seed(db, kMember, 1);
    db::DB().Reload();
    internal::RegisterServices();
    std::string admin, merchant, member;
    {
        model::Context ctx = model::Context::Background();
        admin = testsupport::ConsoleToken(1, 1, 0, shop::kShop);
        merchant = testsupport::ConsoleToken(2, 2, 0, shop::kShop);  // no menus: refused with 403
        member = service::mall::MallMember().GenerateToken(ctx, {kMember, "en-US", "86"});
    }
    servers.Start(1);
    const uint16_t port = servers.Port(0);

    // url -> the code it was answered, and the one it is answered with the services up
    std::map<std::string, int64_t> answered, real;
    auto burst = [&](const std::string& tag) {
        for (int i = 0; i < 10; ++i) {
            const std::string n = tag + "-" + std::to_string(i);
            httptest::Request console;
            console.method = "GET";
            console.target = "/admin/log/list?probe=" + n;
            console.headers = {{"Authorization", "Bearer " + (i % 2 ? merchant : admin)}};
            httptest::Request cart;
            cart.method = "POST";
            cart.target = "/mall/cart/add?probe=" + n;
            cart.body = R"({"good_id":801,"sku_id":8001,"num":1})";
            cart.headers = {{"Content-Type", "application/json"},
                            {"Cookie", shop::kCookie},
                            {"Authorization", "Bearer " + member}};
            httptest::Request sales = cart;
            sales.target = "/mall/order/sales_order/list?probe=" + n;
            sales.body = R"({"order_id":"404"})";
            // What each is answered with the services up: the merchant is refused, the order
            // is missing.
            real[console.target] = i % 2 ? 403 : 0;
            real[cart.target] = 0;
            real[sales.target] = xerror::ORDER_DOES_NOT_EXIST.Code();
            for (const auto& req : {console, cart, sales}) {
                auto j = nlohmann::json::parse(httptest::Send(port, req).body, nullptr, false);
                answered[req.target] = j.is_object() ? j.value("code", int64_t{-2}) : -2;
            }
        }
    };
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // A second in CI; TARVO_TEST_OUTAGE_MS makes each outage longer for a run by hand.
    const char* outageMs = std::getenv("TARVO_TEST_OUTAGE_MS");
    const int outage = outageMs ? std::atoi(outageMs) : 1000;
    burst("up");
    mysql.Cut();
    burst("db");
    pause(outage);
    mysql.Resume();
    redis.Cut();
    burst("redis");
    pause(outage);
    redis.Resume();

    std::map<std::string, int64_t> away;
    for (const auto& [url, code] : answered)
        if (url.find("probe=up-") == std::string::npos) ++away[std::to_string(code)];
    std::cout << "request-log outage replies (code: count): " << ::testing::PrintToString(away) << "\n";
    // With the services up: the real answers; with one away: busy, or the real answer. Never a
    // refusal or a missing record that the database did not say.
    for (const auto& [url, code] : answered) {
        if (url.find("probe=up-") != std::string::npos) EXPECT_EQ(code, real[url]) << url;
        else EXPECT_TRUE(code == xerror::SERVICE_BUSY.Code() || code == real[url]) << url << " " << code;
    }

    // Every request is in the log once the services are back, with the code it was answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto logged = [&] {
        std::map<std::string, int64_t> out;
        for (const auto& row : testsupport::QueryText(
                 db, "SELECT url, error_code FROM sys_log WHERE url LIKE '%probe=%' ORDER BY id"))
            out[*row[0]] = std::stoll(*row[1]);
        return out;
    };
    while (logged().size() < answered.size() && std::chrono::steady_clock::now() < deadline) pause(200);
    EXPECT_EQ(logged(), answered);
    // At least once: an acknowledgement (or a publish's reply) lost in the Redis cut lets an
    // entry be delivered twice.
    std::cout << "request-log rows of the " << answered.size() << " requests: "
              << testsupport::ColumnText(db, "SELECT COUNT(*) FROM sys_log WHERE url LIKE '%probe=%'").at(0)
              << "\n";
    EXPECT_EQ(testsupport::ColumnText(
                  db, "SELECT COUNT(*) FROM sys_log WHERE error_code = 403 AND error_msg = '当前用户没有权限'")
                  .at(0),
              testsupport::ColumnText(db, "SELECT COUNT(*) FROM sys_log WHERE error_code = 403").at(0));
    servers.StopAll();
}

}  // namespace gate
}  // namespace
}  // namespace outage_fault_gate_test
