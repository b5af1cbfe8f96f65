// The settings cache (app/com/ctxcache) under the data layer: a committed write drops the
// copies and sets a new version, one rolled back (whole or to its savepoint) does not; a
// transaction reads its own writes; one shop's copy never answers for another; the contexts of
// one request read the version once; a write to the catalogue's tables sets only the catalogue's
// version and one to the shop's only the shop's; without Redis every read goes to the database
// and a write still succeeds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/cached_rows.h"
#include "app/dao/mall_shops.h"
#include "app/logic/admin/mallconfig/mallconfig.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "db/internal.h"
#include "tests/dao/dao_env.h"
#include "tests/support/private_redis.h"
#include "tests/support/process.h"
#include "utility/cfgutil/cfgutil.h"

namespace settingscachetest {
namespace {

// The statements f ran.
template <class F>
uint64_t Statements(F&& f) {
    uint64_t before = db::detail::StatementsRun();
    f();
    return db::detail::StatementsRun() - before;
}

// The shop's title as a new request reads it.
std::string Title(int64_t shopId) {
    model::Context ctx = model::Context::Background();
    auto row = dao::ShopById(ctx, shopId);
    return row ? row->Title : "<none>";
}

void Rename(model::Context& ctx, int64_t shopId, const char* title) {
    dao::MallShops.Ctx(ctx).Where(dao::MallShops.Columns().ShopId, shopId).Update(db::Data{{"title", title}});
}

std::optional<std::string> Version(std::string_view key = ctxcache::kVersionKey) {
    return redisservice::DefaultPool()->Command("GET", redisservice::Key{key}).Text();
}

std::optional<std::string> CatalogueVersion() { return Version(ctxcache::kCatalogueVersionKey); }

void Restock(model::Context& ctx, int64_t skuId) {
    db::DB().Exec("UPDATE mall_skus SET stock_num = stock_num + 1 WHERE sku_id = ?", {db::Value(skuId)}, &ctx);
}

class SettingsCache : public ::testing::Test {
protected:
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_shops", "mall_configs"});
        daotest::Db().Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (501, 1, 'North'), (502, 2, 'South')");
    }
    void TearDown() override {
        redisservice::DefaultPool()->Command("DEL", redisservice::Key{ctxcache::kVersionKey},
                                             redisservice::Key{ctxcache::kCatalogueVersionKey});
    }
};

TEST_F(SettingsCache, EachDomainHasAVersionOfItsOwn) {
    EXPECT_EQ(Title(501), "North");  // reads both versions
    const auto shops = Version(), goods = CatalogueVersion();
    ASSERT_TRUE(shops && !shops->empty());
    ASSERT_TRUE(goods && !goods->empty());
    ASSERT_NE(shops, goods);

    model::Context ctx = model::Context::Background();
    Restock(ctx, 9001);  // a stock event: the catalogue changes, the shop's copies stay
    const auto restocked = CatalogueVersion();
    EXPECT_NE(restocked, goods);
    EXPECT_EQ(Version(), shops);
    EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 0u);

    Rename(ctx, 501, "East");  // and the other way round
    EXPECT_NE(Version(), shops);
    EXPECT_EQ(CatalogueVersion(), restocked);
    EXPECT_EQ(Title(501), "East");

    // One transaction that writes both, with the catalogue's write undone with its savepoint:
    // only the shop's version changes at the commit.
    const auto before = Version();
    dao::MallShops.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        Rename(tx, 501, "West");
        EXPECT_THROW(dao::MallShops.Transaction(tx,
                                                [&](model::Context& inner, db::Tx&) {
                                                    Restock(inner, 9001);
                                                    throw std::runtime_error("undo the savepoint");
                                                }),
                     std::runtime_error);
    });
    EXPECT_NE(Version(), before);
    EXPECT_EQ(CatalogueVersion(), restocked);
    // Both written and kept: both change.
    const auto shopsNow = Version();
    dao::MallShops.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        Restock(tx, 9001);
        Rename(tx, 501, "South-West");
    });
    EXPECT_NE(Version(), shopsNow);
    EXPECT_NE(CatalogueVersion(), restocked);
}

TEST_F(SettingsCache, ACommittedWriteDropsTheCopiesOneRolledBackKeepsThem) {
    EXPECT_EQ(Title(501), "North");
    EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 0u);  // the copy
    const std::optional<std::string> first = Version();
    ASSERT_TRUE(first && !first->empty());

    model::Context ctx = model::Context::Background();
    EXPECT_THROW(dao::MallShops.Transaction(ctx,
                                            [&](model::Context& tx, db::Tx&) {
                                                Rename(tx, 501, "Gone");
                                                // Its own write, not the copy.
                                                EXPECT_EQ(dao::ShopById(tx, 501)->Title, "Gone");
                                                throw std::runtime_error("undo");
                                            }),
                 std::runtime_error);
    dao::MallShops.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        EXPECT_THROW(dao::MallShops.Transaction(tx,
                                                [&](model::Context& inner, db::Tx&) {
                                                    Rename(inner, 501, "Gone");
                                                    throw std::runtime_error("undo the savepoint");
                                                }),
                     std::runtime_error);
        EXPECT_EQ(dao::ShopById(tx, 501)->Title, "North");
    });
    EXPECT_EQ(Version(), first);
    EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 0u);

    dao::MallShops.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        Rename(tx, 501, "East");
        EXPECT_EQ(Version(), first);  // not before the commit
    });
    const std::optional<std::string> second = Version();
    EXPECT_NE(second, first);
    EXPECT_EQ(ctxcache::Size(), 0u);
    EXPECT_EQ(Title(501), "East");

    Rename(ctx, 501, "West");  // outside a transaction: at once
    EXPECT_NE(Version(), second);
    EXPECT_EQ(Title(501), "West");
}

TEST_F(SettingsCache, OneShopsCopyNeverAnswersForAnother) {
    daotest::Db().Exec(
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(501, 'look', 'en', 'north-look', 1), (502, 'look', 'en', 'south-look', 1)");
    logic::admin::sMallConfig configs;
    auto look = [&](model::Context& ctx, int64_t shopId) {
        auto rows = configs.All(ctx, shopId, "look");
        return rows.size() == 1 ? rows[0].Config : std::to_string(rows.size()) + " rows";
    };
    for (int round = 0; round < 2; ++round) {  // from the database, then from the copies
        SCOPED_TRACE(round);
        model::Context ctx = model::Context::Background();
        uint64_t ran = Statements([&] {
            EXPECT_EQ(dao::ShopById(ctx, 501)->Title, "North");
            EXPECT_EQ(dao::ShopById(ctx, 502)->Title, "South");
            EXPECT_FALSE(dao::ShopById(ctx, 503));
            EXPECT_EQ(look(ctx, 501), "north-look");
            EXPECT_EQ(look(ctx, 502), "south-look");
            EXPECT_EQ(look(ctx, 503), "0 rows");
        });
        EXPECT_EQ(ran, round == 0 ? 6u : 0u);
    }
    // A shop's "none" is dropped when its row is written.
    db::DB().Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (503, 3, 'Far')");
    EXPECT_EQ(Title(503), "Far");
}

TEST_F(SettingsCache, OneRequestReadsTheVersionOnceForAllItsContexts) {
    EXPECT_EQ(Title(501), "North");  // kept under the version of now
    {
        ctxcache::RequestScope request;
        EXPECT_EQ(Title(501), "North");  // this request's first read: the token as it is
        // Another process sets a new token while the request runs: its further contexts keep the
        // version it read.
        redisservice::DefaultPool()->Command("SET", redisservice::Key{ctxcache::kVersionKey}, "elsewhere");
        EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 0u);
    }
    // The next request reads the new token: the copies go.
    EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 1u);
    EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 0u);
}

// Past its bound of copies a domain drops those read least recently, down to three quarters of
// the bound, and keeps the ones its requests read.
TEST_F(SettingsCache, PastTheBoundTheLeastRecentlyReadCopiesGo) {
    model::Context ctx = model::Context::Background();
    const size_t bound = ctxcache::kMaxEntries[static_cast<int>(ctxcache::Domain::Catalogue)];
    int loads = 0;
    auto read = [&](size_t i) {
        return ctxcache::CatalogueThrough<std::string>(ctx, ctxcache::Key("bound-test", {std::to_string(i)}), [&] {
            ++loads;
            return std::string(64, 'x');
        });
    };
    for (size_t i = 0; i < bound; ++i) {
        read(i);
        if (i == bound / 2) read(0);  // read again: now among the recent ones
    }
    EXPECT_EQ(ctxcache::Held(ctxcache::Domain::Catalogue).first, bound);
    read(bound);  // one past the bound
    auto [entries, bytes] = ctxcache::Held(ctxcache::Domain::Catalogue);
    EXPECT_EQ(entries, bound / 4 * 3);
    EXPECT_GT(bytes, entries * 64);
    loads = 0;
    read(0);
    read(bound - 1);
    EXPECT_EQ(loads, 0) << "a recently read copy was dropped";
    read(1);
    EXPECT_EQ(loads, 1) << "the least recently read copy was kept";
    ctxcache::DropLocal();
    EXPECT_EQ(ctxcache::Held(ctxcache::Domain::Catalogue), std::make_pair(size_t{0}, size_t{0}));
}

// Requests reading and keeping copies at once past the bound (drops under way) each get the
// value of their own key.
TEST_F(SettingsCache, ConcurrentReadsPastTheBoundAnswerTheirOwnKeys) {
    const size_t keys = ctxcache::kMaxEntries[static_cast<int>(ctxcache::Domain::Catalogue)] + 5000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            model::Context ctx = model::Context::Background();
            for (size_t i = 0; i < keys / 2; ++i) {
                size_t k = (i * 7919 + t * 104729) % keys;
                std::string want = "value " + std::to_string(k);
                auto got = ctxcache::CatalogueThrough<std::string>(
                    ctx, ctxcache::Key("concurrent-test", {std::to_string(k)}), [&] { return want; });
                if (got != want) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(ctxcache::Held(ctxcache::Domain::Catalogue).first,
              ctxcache::kMaxEntries[static_cast<int>(ctxcache::Domain::Catalogue)]);
    ctxcache::DropLocal();
}

TEST_F(SettingsCache, WithoutRedisEveryReadGoesToTheDatabase) {
    const std::string before = cfgutil::Path();
    testsupport::PrivateRedis redis;
    std::string path = testsupport::WriteTestConfig(daotest::Db().Name(), testsupport::UniqueName("daotest:"));
    std::string text = testsupport::Slurp(path);
    std::string from = "127.0.0.1:" + std::to_string(testsupport::TestRedisPort());
    text.replace(text.find(from), from.size(), "127.0.0.1:" + std::to_string(redis.Port()));
    std::ofstream(path, std::ios::trunc) << text;
    db::DB().Reload();

    EXPECT_EQ(Title(501), "North");
    EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 0u);
    redis.Stop();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Statements([] { EXPECT_EQ(Title(501), "North"); }), 1u) << i;
    model::Context ctx = model::Context::Background();
    EXPECT_NO_THROW(Rename(ctx, 501, "Cold"));
    EXPECT_EQ(Title(501), "Cold");

    cfgutil::SetPath(before);
    db::DB().Reload();
    // The rename's new token, which Redis could not take, is set again (every 200 ms) now that a
    // Redis answers: here, not in the middle of the next test.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace settingscachetest
