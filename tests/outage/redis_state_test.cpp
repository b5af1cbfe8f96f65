// Redis as a fast copy over two real server processes: a Redis that comes back from older files
// (a host crash, a failover, a restored snapshot) reopens no ended session, and a Redis that
// takes no writes (full, read-only) is answered as busy with nothing half-done.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/com/jwt/ended.h"
#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "app/service/admin/member.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/placement_shop.h"
#include "tests/support/private_redis.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

namespace outage_redis_state_test {
namespace {

namespace shop = testsupport::placementshop;
using redisservice::Key;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kFirst = 71001;
const std::string kYaml = "queue:\n  driver: \"redis\"\n  runWithMain: false\n  redis:\n    address: \"127.0.0.1:" +
                          std::to_string(testsupport::TestRedisPort()) + "\"\n    db: 0\n";
int64_t Banned() { return xerror::ACCOUNT_DISABLE_LOGIN.Code(); }
int64_t Busy() { return xerror::SERVICE_BUSY.Code(); }

// The code of a storefront call with the member's token (-2: no envelope).
int64_t MallCode(uint16_t port, const std::string& target, const std::string& token, const std::string& body = "{}") {
    httptest::Request req;
    req.method = "POST";
    req.target = target;
    req.body = body;
    req.headers = {{"Content-Type", "application/json"}, {"Cookie", shop::kCookie}, {"Authorization", "Bearer " + token}};
    auto j = nlohmann::json::parse(httptest::Send(port, req).body, nullptr, false);
    return j.is_object() ? j.value("code", int64_t{-2}) : -2;
}

std::string TokenOf(int64_t member) {
    model::Context ctx = model::Context::Background();
    return service::mall::MallMember().GenerateToken(ctx, {member, "en-US", "86"});
}

const std::string kCartAdd = R"({"good_id": 801, "sku_id": 8001, "num": 1})";

std::string One(const testsupport::ScratchDb& db, const std::string& sql) { return testsupport::ColumnText(db, sql).at(0); }

// Asks `ok` again (every 20 ms) until it holds or `seconds` have passed; answers its last word.
template <class F>
bool WaitUntil(F&& ok, int seconds) {
    const auto until = SteadyClock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (ok()) return true;
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A scratch database with the placement shop, its members from kFirst and 1,000 units of the
// plenty SKU in its warehouse, a Redis of the test's own and the servers on it (none started).
struct OnOwnRedis {
    testsupport::ScratchDb db;
    testsupport::PrivateRedis redis;
    testsupport::ServerGroup servers;
    testsupport::ServersOnRedis pointed;

    OnOwnRedis(bool persisted, const std::string& name, int members)
        : redis(persisted), servers(db.Name(), testsupport::UniqueName(name) + ":", kYaml),
          pointed(servers, redis.Port()) {
        testsupport::LoadServerSchema(db);
        shop::Seed(db, kFirst, members);
        internal::RegisterServices();
        db.Exec("INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES (8101, "
                "8001, 1000, 801)");
    }
};

// A logout, a platform ban and a shop ban after Redis's files were copied, then Redis killed and
// started from the copy, without those ends: on both processes every ended token stays refused,
// and a member banned only in the database (no end of its tokens) can neither place an order nor
// fill a cart; a member without an end places as before.
TEST(RedisState, EndedSessionsStayEndedWhenRedisComesBackOlder) {
    OnOwnRedis own(true, "older_", 5);
    [[maybe_unused]] auto& [db, redis, servers, pointed] = own;
    db.Exec("INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (801, " + std::to_string(kFirst + 2) +
            ", 0)");
    const std::string loggedOut = TokenOf(kFirst), banned = TokenOf(kFirst + 1), shopBanned = TokenOf(kFirst + 2),
                      bannedInDb = TokenOf(kFirst + 3), kept = TokenOf(kFirst + 4);
    servers.Start(2);
    EXPECT_EQ(shop::Place(servers.Port(0), kept, kFirst + 4, shop::kPlentySku, nullptr, "before"), 0);
    for (const auto* t : {&loggedOut, &banned, &shopBanned, &bannedInDb})
        EXPECT_EQ(MallCode(servers.Port(1), "/mall/cart/get", *t), xerror::NO_DATA.Code());

    const auto copy = std::filesystem::temp_directory_path() / testsupport::UniqueName("tarvo_redis_copy_");
    redis.CopyFiles(copy);
    EXPECT_EQ(MallCode(servers.Port(0), "/mall/member/logout", loggedOut), 0);
    model::Context ctx = model::Context::Background();
    service::admin::Member().AddBlackList(ctx, kFirst + 1);
    service::admin::Member().AddShopBlackList(ctx, kFirst + 2, shop::kShop);
    db.Exec("UPDATE mall_members SET is_banned = 1 WHERE member_id = " + std::to_string(kFirst + 3));
    const auto ended = SteadyClock::now();

    int serial = 0;
    auto expectRefused = [&](const std::string& when) {
        for (size_t s : {0, 1}) {
            const std::string n = "p" + std::to_string(++serial);
            const uint16_t port = servers.Port(s);
            EXPECT_EQ(MallCode(port, "/mall/cart/get", loggedOut), 61) << when << ", server " << s;
            EXPECT_EQ(MallCode(port, "/mall/cart/get", banned), Banned()) << when << ", server " << s;
            EXPECT_EQ(MallCode(port, "/mall/cart/get", shopBanned), Banned()) << when << ", server " << s;
            EXPECT_EQ(shop::Place(port, banned, kFirst + 1, shop::kPlentySku, nullptr, n), Banned()) << when;
            EXPECT_EQ(shop::Place(port, bannedInDb, kFirst + 3, shop::kPlentySku, nullptr, n), Banned()) << when;
            EXPECT_EQ(MallCode(port, "/mall/cart/add", bannedInDb, kCartAdd), Banned()) << when;
        }
    };
    expectRefused("before the loss");

    redis.RestartFrom(copy);
    std::filesystem::remove_all(copy);
    // Every process's connections to the killed Redis are replaced (a request meanwhile is busy).
    auto pool = redisservice::DefaultPool();
    ASSERT_TRUE(WaitUntil(
        [&] {
            try {
                pool->Command("PING");
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        10));
    for (size_t s : {0, 1})
        ASSERT_TRUE(WaitUntil([&] { return MallCode(servers.Port(s), "/mall/cart/get", kept) == xerror::NO_DATA.Code(); }, 10))
            << "server " << s;
    // The copy is from before the ends: Redis holds none of their marks, only the epoch.
    EXPECT_EQ(pool->Command("EXISTS", Key{jwt::MallRevokedKey(loggedOut)}).integer, 0);
    EXPECT_EQ(pool->Command("EXISTS", Key{std::string(jwt::kMallEndedPrefix) + std::to_string(kFirst + 1)}).integer, 0);
    EXPECT_EQ(pool->Command("EXISTS", Key{std::string(jwt::kMallEpochKey)}).integer, 1);
    // An end reaches every process within the copies' refresh; these checks come after it.
    std::this_thread::sleep_until(ended + std::chrono::milliseconds(jwt::kEndsRefreshMs + 100));
    expectRefused("after Redis came back older");
    int tries = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return shop::Place(servers.Port(1), kept, kFirst + 4, shop::kPlentySku, nullptr,
                               "after-" + std::to_string(++tries)) == 0;
        },
        10));
    EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_prepay WHERE member_id <> " + std::to_string(kFirst + 4)), "0");
}

// A Redis that takes no writes: full (a tiny maxmemory under noeviction), then a read-only
// replica. A placement and the console sign-in answer busy (2600) and leave nothing behind;
// storefront reads still work; once Redis takes writes again both succeed.
TEST(RedisState, ARedisThatTakesNoWritesIsAnsweredBusy) {
    OnOwnRedis own(false, "full_", 1);
    [[maybe_unused]] auto& [db, redis, servers, pointed] = own;
    db.Exec("INSERT INTO admin_member (username, password_hash, role, status) VALUES ('full', '" +
            password::Hash("full-pass") + "', 2, 1)");
    const std::string token = TokenOf(kFirst);
    servers.Start(1);
    const uint16_t port = servers.Port(0);
    ASSERT_EQ(MallCode(port, "/mall/cart/get", token), xerror::NO_DATA.Code());
    auto pool = redisservice::DefaultPool();
    auto signIn = [&] {
        model::Context ctx = model::Context::Background();
        try {
            service::admin::Member().Login(ctx, "full", "full-pass", "", "", "");
            return int64_t{0};
        } catch (const xerror::Error& e) {
            return e.Code();
        }
    };
    auto visits = [&] { return One(db, "SELECT visit_count FROM admin_member WHERE username = 'full'"); };
    const std::string visitsBefore = visits();

    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> refuse, restore;
    } cases[] = {
        {"full", {{"CONFIG", "SET", "maxmemory", "1"}}, {{"CONFIG", "SET", "maxmemory", "0"}}},
        {"read-only replica",
         {{"REPLICAOF", "127.0.0.1", std::to_string(testsupport::FreePort())}},
         {{"REPLICAOF", "NO", "ONE"}}},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto run = [&](const std::vector<std::vector<std::string>>& commands) {
            for (const auto& cmd : commands) {
                redisservice::Args args;
                for (const auto& a : cmd) args.Add(a);
                pool->Run(args);
            }
        };
        run(c.refuse);
        std::string reply;
        EXPECT_EQ(shop::Place(port, token, kFirst, shop::kPlentySku, &reply, "busy-" + std::to_string(++serial)), Busy())
            << c.name << ": " << reply;
        EXPECT_EQ(signIn(), Busy()) << c.name;
        EXPECT_EQ(MallCode(port, "/mall/cart/get", token), xerror::NO_DATA.Code()) << c.name;
        run(c.restore);
        EXPECT_EQ(One(db, "SELECT COUNT(*) FROM mall_prepay"), "0") << c.name;
        EXPECT_EQ(visits(), visitsBefore) << c.name;
    }
    // Placing again may wait for the process's id lease, which it could not renew meanwhile.
    EXPECT_TRUE(WaitUntil(
        [&] { return shop::Place(port, token, kFirst, shop::kPlentySku, nullptr, "after-" + std::to_string(++serial)) == 0; },
        10));
    EXPECT_EQ(signIn(), 0);
}

}  // namespace
}  // namespace outage_redis_state_test
