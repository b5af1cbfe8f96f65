// The Redis stock pool and the stock event bus against the real MariaDB and Redis: the pool's
// counts and pick answers, its lock, concurrent buyers, and the bookings of the three events.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/admin/sku/skus.h"
#include "app/logic/mall/warehouse/warehouse.h"
#include "app/service/admin/skus.h"
#include "app/service/mall/warehouse.h"
#include "boot/stockpool.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "tests/support/stock_pool.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace stock_stock_test {
namespace {

using inventory::Candidates;
using inventory::Lines;
using inventory::Picked;
using Clock = std::chrono::steady_clock;

class Stock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("stock_") + ":";
        testsupport::WriteTestConfig(db_->Name(), prefix_);
        db::DB().Reload();
        service::mall::RegisterStockChangeLog(std::make_shared<logic::mall::sStockChangeLog>());
        service::mall::RegisterWareHouseStock(std::make_shared<logic::mall::sWareHouseStock>());
        service::admin::RegisterSkus(std::make_shared<logic::admin::sSkus>());
        spdlog::default_logger()->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_));
    }
    static void TearDownTestSuite() {
        spdlog::default_logger()->sinks().pop_back();
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        testsupport::DropRedisKeys(prefix_);
        db_->Exec(
            "DROP TRIGGER IF EXISTS stock_log_refused; DROP TRIGGER IF EXISTS stock_credit_refused; "
            "DELETE FROM mall_stockchange_log; DELETE FROM mall_stock_credit; "
            "DELETE FROM mall_warehouse_stock; DELETE FROM mall_skus;");
    }

    static std::shared_ptr<redisservice::Pool> Redis() { return redisservice::DefaultPool(); }
    static void Set(uint64_t w, int64_t sku, int64_t n) {
        testsupport::SetPoolCount(w, sku, n);
    }
    int64_t Count(uint64_t w, int64_t sku) { return pool_.GetStock(w, sku); }
    static bool LockExists() {
        return Redis()->Command("EXISTS", redisservice::Key{inventory::kLockKey}).integer > 0;
    }
    static std::string One(const std::string& sql) {
        auto col = testsupport::ColumnText(*db_, sql);
        return col.empty() ? "<none>" : col.front();
    }
    // The code of the coded error f throws; 0 when it returns.
    template <class F>
    static int64_t CodeOf(F&& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return e.Code();
        }
        return 0;
    }
    // The text of the plain error f throws; empty when it returns.
    template <class F>
    static std::string TextOf(F&& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return "coded " + std::to_string(e.Code());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // A warehouse stock row and the SKU's own counter, both at `n`.
    static void AddStock(uint64_t w, int64_t sku, int64_t n) {
        db_->Exec("INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity) VALUES (" +
                  std::to_string(w) + ", " + std::to_string(sku) + ", " + std::to_string(n) + ")");
        db_->Exec("INSERT IGNORE INTO mall_skus (sku_id, stock_num) VALUES (" + std::to_string(sku) + ", " +
                  std::to_string(n) + ")");
    }
    static std::string RowQty(uint64_t w, int64_t sku) {
        return One("SELECT stock_quantity FROM mall_warehouse_stock WHERE warehouse_id = " +
                   std::to_string(w) + " AND sku_id = " + std::to_string(sku));
    }
    static std::string SkuNum(int64_t sku) {
        return One("SELECT stock_num FROM mall_skus WHERE sku_id = " + std::to_string(sku));
    }
    static eventdomain::StockChange Reserve(const std::string& order, uint64_t w, int64_t sku, int64_t n) {
        return {order, 101, w, sku, n, false, ""};
    }
    static eventdomain::StockChange Book(const std::string& order, int64_t sku, int64_t n,
                                         const std::string& reason) {
        return {order, 101, 0, sku, n, true, reason};
    }
    // An order's SKU sold from warehouses 18 and 19, 5 units each (the SKU's counter 10): `a` and
    // `b` units reserved there as the pool picked them, then paid.
    void SoldFromTwoWarehouses(const std::string& order, int64_t sku, int64_t a, int64_t b) {
        AddStock(18, sku, 5);
        AddStock(19, sku, 5);
        db_->Exec("UPDATE mall_skus SET stock_num = 10 WHERE sku_id = " + std::to_string(sku));
        Set(18, sku, 5 - a);
        Set(19, sku, 5 - b);
        Publish(eventdomain::kStockNaturalChange, Reserve(order, 18, sku, a));
        Publish(eventdomain::kStockNaturalChange, Reserve(order, 19, sku, b));
        Publish(eventdomain::kStockNaturalChange, Book(order, sku, a + b, "paid"));
    }
    // The merchant's edit of the pair, in a transaction of its own.
    void Edit(uint64_t w, int64_t sku) {
        model::Context c = model::Context::Background();
        db::DB().Transaction(c, [&](model::Context& tx, db::Tx&) { pool_.Preheating(tx, w, sku); });
    }
    void Publish(const char* name, const eventdomain::Message& m) {
        eventdomain::Stock().Publish(ctx_, name, m);
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::ostringstream logs_;
    model::Context ctx_ = model::Context::Background();
    inventory::Pool pool_{ctx_};
};

TEST_F(Stock, CountsAndPicks) {
    EXPECT_EQ(Count(1, 10), 0);  // never set

    Set(1, 10, 2);
    EXPECT_EQ(CodeOf([&] { pool_.DecreaseStock(1, 10, 3); }), 3605);
    EXPECT_EQ(Count(1, 10), 2);
    EXPECT_EQ(CodeOf([&] { pool_.DecreaseStock(1, 11, 3); }), 3605);
    EXPECT_EQ(Redis()->Command("HGET", redisservice::Key{inventory::Pool::Key(1)}, "11").str, "0");
    pool_.DecreaseStock(1, 10, 2);
    EXPECT_EQ(Count(1, 10), 0);

    // A holds X 4, Y 2; B holds X 1, Y 5; the shop wants X 1, Y 5.
    const uint64_t A = 21, B = 22;
    const int64_t X = 30, Y = 31;
    Set(A, X, 4), Set(A, Y, 2), Set(B, X, 1), Set(B, Y, 5);
    Picked got = pool_.PickWarehouse({{7, {A, B}}}, {{7, {{1, X}, {5, Y}}}});
    EXPECT_EQ(got, (Picked{{7, B}}));
    EXPECT_EQ(Count(A, X), 4);
    EXPECT_EQ(Count(A, Y), 2);
    EXPECT_EQ(Count(B, X), 0);
    EXPECT_EQ(Count(B, Y), 0);
    EXPECT_FALSE(LockExists());

    // Failures give back everything the call took, earlier shops' chosen warehouses too.
    Set(A, X, 4), Set(B, X, 0);
    struct Case {
        const char* what;
        Candidates candidates;
        Lines lines;
        int64_t code;
    };
    const Case cases[] = {
        {"second shop unservable", {{1, {A}}, {2, {B}}}, {{1, {{3, X}}}, {2, {{1, X}}}}, 3605},
        {"shop without lines", {{1, {A}}, {2, {B}}}, {{1, {{3, X}}}}, 3603},
        {"shop with an empty line list", {{1, {A}}}, {{1, {}}}, 3603},
        {"shop without candidates", {{1, {}}}, {{1, {{1, X}}}}, 3605},
        {"warehouse id 0 chosen", {{1, {A}}, {2, {0}}}, {{1, {{1, X}}}, {2, {{0 + 1, 99}}}}, 3605},
        {"a line of 0 units", {{1, {A}}}, {{1, {{0, X}}}}, 2002},
    };
    Set(0, 99, 5);
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOf([&] { pool_.PickWarehouse(c.candidates, c.lines); }), c.code) << c.what;
        EXPECT_EQ(Count(A, X), 4) << c.what;
        EXPECT_EQ(Count(B, X), 0) << c.what;
        EXPECT_EQ(Count(0, 99), 5) << c.what;
        EXPECT_FALSE(LockExists()) << c.what;
    }
    EXPECT_TRUE(pool_.PickWarehouse({}, {}).empty());
    EXPECT_FALSE(LockExists());

    // The same SKU twice in one shop's lines counts both.
    EXPECT_EQ(CodeOf([&] { pool_.PickWarehouse({{1, {A}}}, {{1, {{3, X}, {2, X}}}}); }), 3605);
    EXPECT_EQ(Count(A, X), 4);
}

TEST_F(Stock, HeldLock) {
    struct Wait {
        std::chrono::milliseconds was = std::exchange(inventory::lockWait, std::chrono::milliseconds(300));
        ~Wait() { inventory::lockWait = was; }
    } wait;
    Set(5, 50, 8);
    // A holder that frees the lock within the wait: the pick waits for it and is served.
    Redis()->Command("SET", redisservice::Key{inventory::kLockKey}, "someone", "PX", 100);
    EXPECT_EQ(pool_.PickWarehouse({{1, {5}}}, {{1, {{1, 50}}}}), (Picked{{1, 5}}));
    EXPECT_EQ(Count(5, 50), 7);
    // One that keeps it: the pick answers busy once the wait is over, taking nothing.
    Redis()->Command("SET", redisservice::Key{inventory::kLockKey}, "someone", "EX", 30);
    auto start = Clock::now();
    EXPECT_EQ(CodeOf([&] { pool_.PickWarehouse({{1, {5}}}, {{1, {{1, 50}}}}); }), 3105);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    start = Clock::now();
    EXPECT_EQ(TextOf([&] { Edit(5, 50); }), "lock is in use");
    EXPECT_EQ(TextOf([&] { pool_.ClearStock(5, 50); }), "lock is in use");
    EXPECT_EQ(TextOf([&] { pool_.TryLock(); }), "lock is in use");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250));  // nothing else waits
    EXPECT_EQ(Count(5, 50), 7);
    EXPECT_EQ(Redis()->Command("GET", redisservice::Key{inventory::kLockKey}).str, "someone");

    Redis()->Command("DEL", redisservice::Key{inventory::kLockKey});
    std::string token = pool_.TryLock();
    EXPECT_GT(Redis()->Command("TTL", redisservice::Key{inventory::kLockKey}).integer, 0);
    pool_.FreedLock(token);
    EXPECT_FALSE(LockExists());
    pool_.ClearStock(5, 50);
    EXPECT_EQ(Redis()->Command("HEXISTS", redisservice::Key{inventory::Pool::Key(5)}, "50").integer, 0);
}

// A merchant's edit sets the count from the rows: the stock less what is held (the reservations
// of unpaid orders and of closed ones not yet given back, the picks not yet committed), never
// below 0; a committed pick whose record is still there counts once.
TEST_F(Stock, AnEditSetsTheCountFromTheDatabase) {
    AddStock(3, 40, 10);
    Set(3, 40, 99);  // whatever the pool said before
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 10);
    Lines three{{1, {{3, 40}}}};
    EXPECT_EQ(pool_.PickWarehouse({{1, {3}}}, three, "P40"), (Picked{{1, 3}}));
    EXPECT_EQ(Count(3, 40), 7);
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 7);  // the pick not yet committed holds its units

    // Committed (its record not yet forgotten), then forgotten: held by the order, once.
    db_->Exec(
        "INSERT INTO mall_prepay (prepay_id, status) VALUES ('P40', 'PREPAID');"
        "INSERT INTO mall_order (order_id, status) VALUES ('O40', 'ORDER_WAIT_PAYMENT')");
    Publish(eventdomain::kStockNaturalChange, Reserve("O40", 3, 40, 3));
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 7);
    pool_.ForgetPick("P40");
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 7);

    // A stock below what is held: 0, not a negative count.
    db_->Exec("UPDATE mall_warehouse_stock SET stock_quantity = 2 WHERE warehouse_id = 3 AND sku_id = 40");
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 0);

    // Closed, its units not yet given back: still held; in the pool while the row still holds
    // them: the row judges; let go on the row: free, and not counted twice.
    db_->Exec("UPDATE mall_order SET status = 'ORDER_CLOSED' WHERE order_id = 'O40'");
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 0);
    const std::string logId = One("SELECT id FROM mall_stockchange_log WHERE order_id = 'O40'");
    EXPECT_TRUE(pool_.IncreaseStockOnce(3, 40, 3, inventory::Pool::ReturnOrigin("O40", std::stoull(logId))));
    EXPECT_EQ(Count(3, 40), 3);
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 0);
    db_->Exec("UPDATE mall_warehouse_stock SET held = 0 WHERE warehouse_id = 3 AND sku_id = 40");
    Edit(3, 40);
    EXPECT_EQ(Count(3, 40), 2);
    EXPECT_FALSE(LockExists());
    db_->Exec("DELETE FROM mall_prepay; DELETE FROM mall_order");
}

// A warehouse whose hash Redis lost (or made again with a stray increment) has the pick's counts
// set from the rows before the pick uses them, and those only; a rebuild sets the rest, and a
// second one changes nothing.
TEST_F(Stock, APoolRedisLostIsRebuiltBeforeThePick) {
    struct Wait {
        std::chrono::milliseconds was = std::exchange(inventory::lockWait, std::chrono::milliseconds(100));
        ~Wait() { inventory::lockWait = was; }
    } wait;
    AddStock(21, 60, 14);
    AddStock(21, 61, 5);
    AddStock(22, 60, 4);
    db_->Exec(
        "INSERT INTO mall_order (order_id, status) VALUES ('O60', 'ORDER_WAIT_PAYMENT'), ('O61', "
        "'ORDER_CLOSED'), "
        "('O62', 'ORDER_REFUNDED'), ('O63', 'ORDER_WAIT_SHIP');"
        "INSERT INTO mall_stock_credit (order_id, warehouse_id, sku_id, quantity) VALUES ('O62', 22, 60, 1)");
    Publish(eventdomain::kStockNaturalChange, Reserve("O60", 21, 60, 3));  // unpaid: held
    Publish(eventdomain::kStockNaturalChange, Reserve("O61", 21, 61, 2));  // closed, not given back
    Publish(eventdomain::kStockNaturalChange, Reserve("O63", 21, 60, 4));
    Publish(eventdomain::kStockNaturalChange, Book("O63", 60, 4, "paid"));  // paid: off the row (10 left)
    Redis()->Command("HINCRBY", redisservice::Key{inventory::Pool::Key(22)}, "60", 1);  // no marker
    pool_.IncreaseStockOnce(22, 60, 5, "stray");
    EXPECT_EQ(Count(22, 60), 1);  // a hash not built is not raised: its rebuild counts the units

    EXPECT_EQ(pool_.PickWarehouse({{1, {21, 22}}}, {{1, {{1, 60}}}}, "P60"), (Picked{{1, 21}}));
    EXPECT_EQ(Count(21, 60), 6);
    EXPECT_EQ(Count(22, 60), 3);  // 4 less the unit a refund still owes
    EXPECT_EQ(Redis()->Command("HEXISTS", redisservice::Key{inventory::Pool::Key(21)}, "61").integer, 0);
    for (uint64_t w : {21, 22}) {
        EXPECT_FALSE(pool_.Built(w));
        EXPECT_EQ(Redis()->Command("HGET", redisservice::Key{inventory::Pool::MarksKey(w)}, "60").str, pool_.Source());
    }
    EXPECT_FALSE(LockExists());
    // A give-back to a count neither built nor set leaves it to the build.
    EXPECT_TRUE(pool_.IncreaseStockOnce(21, 61, 1, "stray 61"));
    EXPECT_EQ(Redis()->Command("HEXISTS", redisservice::Key{inventory::Pool::Key(21)}, "61").integer, 0);
    Redis()->Command("HINCRBY", redisservice::Key{inventory::Pool::Key(22)}, "69", 4);  // no row of it
    const auto rest = pool_.Rebuild({21, 22});
    ASSERT_EQ(rest.size(), 2U);  // the pick's counts stand
    EXPECT_EQ(rest[0].SkuId, 61);
    EXPECT_EQ(rest[0].Before, std::nullopt);
    EXPECT_EQ(rest[1].SkuId, 69);
    EXPECT_EQ(rest[1].Before, std::optional<int64_t>(4));
    EXPECT_EQ(rest[1].After, std::nullopt);
    EXPECT_EQ(Count(21, 61), 3);
    for (uint64_t w : {21, 22}) EXPECT_TRUE(pool_.Built(w));
    EXPECT_EQ(Redis()->Command("EXISTS", redisservice::Key{inventory::Pool::MarksKey(21)}).integer, 0);

    // Units the pool has back while the row still holds them (a return whose commit failed)
    // count free only once the row lets them go: the database judges.
    const std::string logId = One("SELECT id FROM mall_stockchange_log WHERE order_id = 'O61'");
    EXPECT_TRUE(pool_.IncreaseStockOnce(21, 61, 2, inventory::Pool::ReturnOrigin("O61", std::stoull(logId))));
    EXPECT_EQ(Count(21, 61), 5);
    EXPECT_EQ(pool_.Rebuild({21, 22}).size(), 1U);
    EXPECT_EQ(Count(21, 61), 3);
    db_->Exec("UPDATE mall_warehouse_stock SET held = 0 WHERE warehouse_id = 21 AND sku_id = 61");
    Redis()->Command("DEL", redisservice::Key{inventory::Pool::Key(21)},
                     redisservice::Key{inventory::Pool::Key(22)});
    const auto changes = pool_.Rebuild({21, 22});
    ASSERT_EQ(changes.size(), 3U);
    EXPECT_EQ(changes[0].WarehouseId, 21U);
    EXPECT_EQ(changes[0].SkuId, 60);
    EXPECT_EQ(changes[0].Before, std::nullopt);
    EXPECT_EQ(changes[0].After, std::optional<int64_t>(6));
    EXPECT_EQ(Count(21, 61), 5);
    EXPECT_EQ(Count(22, 60), 3);

    // While another holds the lock: its error, and nothing is written.
    Redis()->Command("DEL", redisservice::Key{inventory::Pool::Key(22)});
    Redis()->Command("SET", redisservice::Key{inventory::kLockKey}, "someone", "EX", 30);
    EXPECT_EQ(CodeOf([&] { pool_.PickWarehouse({{1, {22}}}, {{1, {{1, 60}}}}); }), 3105);
    EXPECT_EQ(TextOf([&] { pool_.Rebuild({22}); }), "lock is in use");
    EXPECT_EQ(Redis()->Command("EXISTS", redisservice::Key{inventory::Pool::Key(22)}).integer, 0);
    Redis()->Command("DEL", redisservice::Key{inventory::kLockKey});
    pool_.ForgetPick("P60");
    db_->Exec("DELETE FROM mall_order");
}

// Runs `threads` buyers, each making `picks` calls of pick(), while a sampler reads every
// watched count; answers the successes and the smallest count seen.
template <class Pick>
std::pair<int, int64_t> Buyers(int threads, int picks, Pick pick,
                               const std::vector<std::pair<uint64_t, int64_t>>& watched,
                               inventory::Pool& reader) {
    std::atomic<int> ok{0}, other{0};
    std::atomic<bool> done{false};
    std::atomic<int64_t> lowest{INT64_MAX};
    std::thread sampler([&] {
        while (!done) {
            for (auto [w, s] : watched) {
                int64_t v = reader.GetStock(w, s);
                if (v < lowest) lowest = v;
            }
        }
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < picks; ++i) {
                try {
                    pick();
                    ++ok;
                } catch (const xerror::Error& e) {
                    if (e.Code() != 3605) ++other;
                }
            }
        });
    for (auto& t : pool) t.join();
    done = true;
    sampler.join();
    EXPECT_EQ(other, 0) << "answers other than 3605";
    return {ok.load(), lowest.load()};
}

TEST_F(Stock, ARebuildCountsMoreHeldOrdersThanOneStatementBinds) {
    // More unpaid orders than one statement binds (MariaDB takes 65,535 placeholders; here 3).
    struct Per {
        size_t was = std::exchange(inventory::rebuildIdsPerRead, 3);
        ~Per() { inventory::rebuildIdsPerRead = was; }
    } per;
    AddStock(23, 70, 100);
    db_->Exec(
        "INSERT INTO mall_order (order_id, status) SELECT CONCAT('H', seq), 'ORDER_WAIT_PAYMENT' FROM "
        "seq_1_to_10; INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity, "
        "create_time) SELECT CONCAT('H', seq), 23, 70, 1, UTC_TIMESTAMP() FROM seq_1_to_10;"
        "UPDATE mall_warehouse_stock SET held = 10 WHERE warehouse_id = 23 AND sku_id = 70");
    pool_.Rebuild({23});
    EXPECT_EQ(Count(23, 70), 90);
    db_->Exec("DELETE FROM mall_order");
}

// At start the pools Redis lost, or built on data it no longer holds, are built from the
// database; a pool already built on the data it holds is left as it is.
TEST_F(Stock, TheServersStartBuildsThePoolsRedisLost) {
    db_->Exec("DELETE FROM mall_warehouse; INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES "
              "(31, 'a', 1), (32, 'b', 1)");
    AddStock(31, 70, 12);
    AddStock(32, 71, 8);
    Set(32, 71, 99);  // built before: Redis is ahead of the database and stays so
    db_->Exec("INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (33, 'c', 1)");
    AddStock(33, 72, 6);
    Set(33, 72, 60);  // built on data Redis no longer holds (it came back from older files)
    Redis()->Command("HSET", redisservice::Key{inventory::Pool::Key(33)}, inventory::kSourceField, "older:data");
    model::Context ctx = model::Context::Background();
    EXPECT_EQ(boot::WarmStockPool(ctx, {}), 2U);
    EXPECT_EQ(Count(33, 72), 6);
    EXPECT_TRUE(pool_.Built(33));
    EXPECT_EQ(Count(31, 70), 12);
    EXPECT_EQ(Redis()->Command("HEXISTS", redisservice::Key{inventory::Pool::Key(31)}, inventory::kBuiltField).integer,
              1);
    EXPECT_EQ(Count(32, 71), 99);
    EXPECT_EQ(boot::WarmStockPool(ctx, {}), 0U);
    EXPECT_FALSE(LockExists());
    db_->Exec("DELETE FROM mall_warehouse");
}

// A whole rebuild goes in slices and buyers are served between them: none is answered busy, the
// database never refuses a unit the pool gave, no SKU sells more than its row holds, and once
// the rebuild is done the pool agrees with the rows.
TEST_F(Stock, BuyersAreServedWhileAWholeRebuildRuns) {
    struct Slice {
        size_t was = std::exchange(inventory::rebuildSkusPerSlice, 20);
        ~Slice() { inventory::rebuildSkusPerSlice = was; }
    } slice;
    constexpr uint64_t kW = 80;
    constexpr int kSkus = 400, kUnits = 6;
    db_->Exec("INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity) SELECT 80, seq, 6 FROM seq_1_to_400");
    // Sold SKUs spread over the slices, the hash as Redis holds it after a restart: built on
    // other data, each count far ahead of the rows.
    const std::vector<int64_t> hot{1, 97, 203, 311, 400};
    for (int64_t sku = 1; sku <= kSkus; ++sku) Set(kW, sku, 100);
    Redis()->Command("HSET", redisservice::Key{inventory::Pool::Key(kW)}, inventory::kSourceField, "older:data");

    std::atomic<bool> rebuilt{false};
    std::atomic<int> sold{0}, out{0}, busy{0}, refused{0}, seq{0};
    std::string failed;
    std::thread rebuild([&] {
        try {
            pool_.Rebuild({kW});
        } catch (const std::exception& e) {
            failed = e.what();
        }
        rebuilt = true;
    });
    std::vector<std::thread> buyers;
    for (int b = 0; b < 12; ++b)
        buyers.emplace_back([&, b] {
            model::Context ctx = model::Context::Background();
            inventory::Pool pool(ctx);
            for (int i = 0; !rebuilt || i < 20; ++i) {
                const int64_t sku = hot[(b + i) % hot.size()];
                const std::string key = "B" + std::to_string(++seq);
                try {
                    const Picked p = pool.PickWarehouse({{1, {kW}}}, {{1, {{1, sku}}}}, key);
                    try {
                        eventdomain::Stock().Publish(ctx, eventdomain::kStockNaturalChange, Reserve(key, kW, sku, 1));
                        pool.ForgetPick(key);
                        ++sold;
                    } catch (const std::exception&) {
                        pool.ReturnPick(key);
                        ++refused;
                    }
                } catch (const xerror::Error& e) {
                    ++(e.Code() == 3605 ? out : busy);
                }
            }
        });
    for (auto& t : buyers) t.join();
    rebuild.join();
    EXPECT_EQ(failed, "");
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_GT(out, 0);
    EXPECT_LE(sold, static_cast<int>(hot.size()) * kUnits);
    EXPECT_TRUE(pool_.Built(kW));
    for (int64_t sku : hot) {
        const int64_t held = std::stoll(One("SELECT held FROM mall_warehouse_stock WHERE warehouse_id = 80 AND sku_id = " +
                                            std::to_string(sku)));
        EXPECT_LE(held, kUnits);
        EXPECT_EQ(Count(kW, sku), kUnits - held) << "sku " << sku;
    }
    EXPECT_EQ(Count(kW, 2), kUnits);
    EXPECT_EQ(pool_.Reconcile({kW}).size(), 0U);
    EXPECT_FALSE(LockExists());
}

TEST_F(Stock, NoOversell) {
    auto start = Clock::now();
    Set(60, 600, 100);
    auto [ok, lowest] = Buyers(
        32, 5,
        [&] {
            pool_.PickWarehouse({{1, {60}}}, {{1, {{1, 600}}}});
        },
        {{60, 600}}, pool_);
    EXPECT_EQ(ok, 100);
    EXPECT_EQ(Count(60, 600), 0);
    EXPECT_GE(lowest, 0);

    // Two shops of three candidates: shop 1 holds 60 units in all, shop 2 only 40.
    const std::vector<uint64_t> s1{61, 62, 63}, s2{64, 65, 66};
    Set(61, 601, 10), Set(62, 601, 20), Set(63, 601, 30);
    Set(64, 602, 5), Set(65, 602, 15), Set(66, 602, 20);
    const Lines lines{{1, {{1, 601}}}, {2, {{1, 602}}}};
    std::mutex mu;
    std::vector<Picked> picks;
    auto [ok2, lowest2] = Buyers(
        32, 3,
        [&] {
            Picked p = pool_.PickWarehouse({{1, s1}, {2, s2}}, lines);
            std::lock_guard lk(mu);
            picks.push_back(p);
        },
        {{61, 601}, {62, 601}, {63, 601}, {64, 602}, {65, 602}, {66, 602}}, pool_);
    EXPECT_EQ(ok2, 40);
    EXPECT_GE(lowest2, 0);
    EXPECT_EQ(Count(61, 601) + Count(62, 601) + Count(63, 601), 20);
    EXPECT_EQ(Count(64, 602) + Count(65, 602) + Count(66, 602), 0);
    EXPECT_FALSE(LockExists());

    // Every pick given back, concurrently: exactly the 40 units of each shop return.
    std::vector<std::thread> back;
    for (int t = 0; t < 8; ++t)
        back.emplace_back([&, t] {
            for (size_t i = t; i < picks.size(); i += 8) pool_.ReturnPick(picks[i], lines);
        });
    for (auto& t : back) t.join();
    EXPECT_EQ(Count(61, 601) + Count(62, 601) + Count(63, 601), 60);
    EXPECT_EQ(Count(61, 601), 10);
    EXPECT_EQ(Count(64, 602) + Count(65, 602) + Count(66, 602), 40);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// A pick made under a key is recorded in the script that takes its units; the record goes
// back (once, whoever asks) or is forgotten, and the failed pick records nothing.
TEST_F(Stock, RecordedPicks) {
    timeutil::ManualClock clock(utility::DateTime::FromUnix(1'700'000'000));
    Set(71, 701, 5);
    Set(71, 702, 5);
    Set(72, 701, 5);
    // Shop 1 takes two lines of one SKU and another line at 71; shop 2 takes 72.
    Lines lines{{1, {{2, 701}, {1, 701}, {3, 702}}}, {2, {{4, 701}}}};
    EXPECT_EQ(pool_.PickWarehouse({{1, {71}}, {2, {72}}}, lines, "p1"), (Picked{{1, 71}, {2, 72}}));
    auto record = Redis()->Command("HGETALL", redisservice::Key{inventory::Pool::PickKey("p1")});
    std::map<std::string, std::string> fields;
    for (size_t i = 0; i + 1 < record.elements.size(); i += 2)
        fields[record.elements[i].str] = record.elements[i + 1].str;
    EXPECT_EQ(fields,
              (std::map<std::string, std::string>{{"71:701", "3"}, {"71:702", "3"}, {"72:701", "4"}}));
    clock.Advance(5);
    EXPECT_EQ(pool_.PickWarehouse({{1, {71}}}, {{1, {{1, 701}}}}, "p2"), (Picked{{1, 71}}));
    // A pick that fails records nothing.
    EXPECT_EQ(CodeOf([&] { pool_.PickWarehouse({{1, {71}}}, {{1, {{9, 701}}}}, "p3"); }), 3605);
    EXPECT_FALSE(pool_.HoldsPick("p3"));
    // A second pick under a key in use (one id made twice) takes nothing and leaves the record.
    EXPECT_EQ(CodeOf([&] { pool_.PickWarehouse({{1, {71}}}, {{1, {{1, 701}}}}, "p2"); }), 3003);
    EXPECT_EQ(Redis()->Command("HGET", redisservice::Key{inventory::Pool::PickKey("p2")}, "71:701").str, "1");

    EXPECT_EQ(pool_.PicksBefore(1'700'000'000, 10), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(pool_.PicksBefore(1'700'000'005, 10), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(Count(71, 701), 1);

    // Eight takers of one record: its units go back exactly once.
    std::atomic<int> returned{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 8; ++t)
        takers.emplace_back([&] {
            if (pool_.ReturnPick("p1")) ++returned;
        });
    for (auto& t : takers) t.join();
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(Count(71, 701), 4);
    EXPECT_EQ(Count(71, 702), 5);
    EXPECT_EQ(Count(72, 701), 5);
    EXPECT_FALSE(pool_.HoldsPick("p1"));

    // A forgotten record leaves its units with their order.
    EXPECT_TRUE(pool_.HoldsPick("p2"));
    pool_.ForgetPick("p2");
    EXPECT_FALSE(pool_.ReturnPick("p2"));
    EXPECT_EQ(Count(71, 701), 4);
    EXPECT_TRUE(pool_.PicksBefore(1'800'000'000, 10).empty());
    EXPECT_FALSE(LockExists());
}

TEST_F(Stock, BusTexts) {
    eventdomain::StockEvent bus;
    bus.Create("A", [](model::Context&, const eventdomain::Message&) {});
    EXPECT_EQ(TextOf([&] { bus.Create("A", {}); }), "event \"A\" already exists");
    EXPECT_EQ(TextOf([&] { bus.Subscribe("No\"pe"); }), "event \"No\\\"pe\" does not exists");
    EXPECT_EQ(TextOf([&] { bus.Publish(ctx_, "A", eventdomain::ReturnShardingInventory{}); }),
              "not subscribed to event \"A\"");
    bus.Subscribe("A");
    EXPECT_EQ(TextOf([&] { bus.Publish(ctx_, "A", eventdomain::ReturnShardingInventory{}); }), "");

    EXPECT_EQ(
        Reserve("9", 3, 4, -2).Encode(),
        R"({"OrderId":"9","ShopId":101,"WareHouseId":3,"SkuId":4,"ChangeQuantity":-2,"Sync":false,"Reason":""})");
    EXPECT_EQ(eventdomain::ReturnShardingInventory({"1", "2"}).Encode(), R"({"Orders":["1","2"]})");

    // Each handler requires its own message.
    for (const char* name : {eventdomain::kStockNaturalChange, eventdomain::kStockModification})
        EXPECT_EQ(TextOf([&] { Publish(name, eventdomain::ReturnShardingInventory{{"1"}}); }),
                  "verify message signature error");
    EXPECT_EQ(TextOf([&] { Publish(eventdomain::kReturnShardingInventory, Reserve("1", 1, 1, 1)); }),
              "verify message signature error");
    EXPECT_EQ(TextOf([&] { Publish("StockLost", Reserve("1", 1, 1, 1)); }),
              "not subscribed to event \"StockLost\"");
}

TEST_F(Stock, PaidAndRefunded) {
    AddStock(11, 500, 10);
    Set(11, 500, 7);
    Publish(eventdomain::kStockNaturalChange, Reserve("O1", 11, 500, 3));
    EXPECT_EQ(One("SELECT CONCAT(order_id, ' ', warehouse_id, ' ', sku_id, ' ', change_quantity, ' ', "
                  "create_time IS NOT NULL) FROM mall_stockchange_log"),
              "O1 11 500 3 1");

    struct Case {
        const char* what;
        eventdomain::StockChange m;
        std::string answer, row, sku;
        int64_t pool;
    };
    const Case cases[] = {
        {"no log", Book("O2", 500, 3, "paid"), "coded 2201", "10", "10", 7},
        {"unknown reason", Book("O1", 500, 3, "lost"), "stock change reason is \"lost\",undefined", "10",
         "10", 7},
        {"paid books the logged units", Book("O1", 500, 9, "paid"), "", "7", "7", 7},
        {"a refund of 1 of 3", Book("O1", 500, 1, "refunded"), "", "8", "8", 8},
        {"a refund beyond what is left books the 2 units left", Book("O1", 500, 9, "refunded"), "", "10", "10",
         10},
        {"nothing left to refund", Book("O1", 500, 1, "refunded"), "", "10", "10", 10},
        {"a refund of 0 units", Book("O1", 500, 0, "refunded"), "coded 2002", "10", "10", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextOf([&] { Publish(eventdomain::kStockNaturalChange, c.m); }), c.answer) << c.what;
        EXPECT_EQ(RowQty(11, 500), c.row) << c.what;
        EXPECT_EQ(SkuNum(500), c.sku) << c.what;
        EXPECT_EQ(Count(11, 500), c.pool) << c.what;
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log"), "1");  // bookings keep the log

    Publish(eventdomain::kStockModification, eventdomain::StockChange{"", 0, 0, 500, -3, false, ""});
    EXPECT_EQ(SkuNum(500), "7");
}

// One SKU of an order reserved in two warehouses, refunded a unit at a time: each unit goes back
// to the warehouse it was sold from, and no refund gives back more than was sold.
TEST_F(Stock, RefundsGiveEachWarehouseBackWhatItSold) {
    SoldFromTwoWarehouses("O20", 930, 1, 2);
    ASSERT_EQ(RowQty(18, 930) + " " + RowQty(19, 930) + " " + SkuNum(930), "4 3 7");
    const struct {
        int64_t units;
        std::string rows;  // warehouse 18, warehouse 19, the SKU
        int64_t pool18, pool19;
    } steps[] = {
        {1, "5 3 8", 5, 3},
        {1, "5 4 9", 5, 4},
        {1, "5 5 10", 5, 5},
        {1, "5 5 10", 5, 5},
    };
    for (const auto& step : steps) {
        Publish(eventdomain::kStockNaturalChange, Book("O20", 930, step.units, "refunded"));
        EXPECT_EQ(RowQty(18, 930) + " " + RowQty(19, 930) + " " + SkuNum(930), step.rows);
        EXPECT_EQ(Count(18, 930), step.pool18) << step.rows;
        EXPECT_EQ(Count(19, 930), step.pool19) << step.rows;
    }
}

// Refunds of one SKU at the same moment: together they give back no more than was sold.
TEST_F(Stock, ConcurrentRefundsGiveBackNoMoreThanWasSold) {
    SoldFromTwoWarehouses("O21", 931, 2, 1);
    std::vector<std::thread> refunds;
    std::vector<std::string> failures(6);
    for (size_t i = 0; i < failures.size(); ++i)
        refunds.emplace_back([&failures, i] {
            model::Context c = model::Context::Background();
            failures[i] = TextOf(
                [&] { eventdomain::Stock().Publish(c, eventdomain::kStockNaturalChange, Book("O21", 931, 1, "refunded")); });
        });
    for (auto& t : refunds) t.join();
    EXPECT_EQ(failures, std::vector<std::string>(6));
    EXPECT_EQ(RowQty(18, 931) + " " + RowQty(19, 931) + " " + SkuNum(931), "5 5 10");
    EXPECT_EQ(Count(18, 931), 5);
    EXPECT_EQ(Count(19, 931), 5);
}

TEST_F(Stock, ReservationJoinsTheTransaction) {
    AddStock(1, 2, 3);
    EXPECT_THROW(db::DB().Transaction(ctx_,
                                      [&](model::Context& c, db::Tx&) {
                                          eventdomain::Stock().Publish(c, eventdomain::kStockNaturalChange,
                                                                       Reserve("R1", 1, 2, 3));
                                          throw std::runtime_error("placement failed");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log"), "0");
    db::DB().Transaction(ctx_, [&](model::Context& c, db::Tx&) {
        eventdomain::Stock().Publish(c, eventdomain::kStockNaturalChange, Reserve("R1", 1, 2, 3));
    });
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log WHERE order_id = 'R1'"), "1");
    EXPECT_EQ(One("SELECT held FROM mall_warehouse_stock WHERE warehouse_id = 1 AND sku_id = 2"), "3");
    // The row holds no more: the next reservation is refused with its transaction.
    EXPECT_THROW(db::DB().Transaction(ctx_,
                                      [&](model::Context& c, db::Tx&) {
                                          eventdomain::Stock().Publish(c, eventdomain::kStockNaturalChange,
                                                                       Reserve("R2", 1, 2, 1));
                                      }),
                 std::exception);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log WHERE order_id = 'R2'"), "0");
}

TEST_F(Stock, ReturnOfClosedOrders) {
    EXPECT_EQ(TextOf([&] {
                  Publish(eventdomain::kReturnShardingInventory,
                          eventdomain::ReturnShardingInventory{{"none"}});
              }),
              "coded 2201");

    AddStock(11, 500, 3), AddStock(12, 501, 10), AddStock(14, 800, 2), AddStock(11, 801, 1);
    for (int64_t sku = 700; sku < 710; ++sku) AddStock(13, sku, 2);
    Set(11, 500, 1), Set(12, 501, 1);
    Publish(eventdomain::kStockNaturalChange, Reserve("O3", 11, 500, 2));
    Publish(eventdomain::kStockNaturalChange, Reserve("O3", 12, 501, 4));
    Publish(eventdomain::kStockNaturalChange, Reserve("O9", 12, 501, 5));  // another order stays
    Publish(eventdomain::kReturnShardingInventory, eventdomain::ReturnShardingInventory{{"O3"}});
    EXPECT_EQ(Count(11, 500), 3);
    EXPECT_EQ(Count(12, 501), 5);
    EXPECT_EQ(One("SELECT GROUP_CONCAT(order_id) FROM mall_stockchange_log"), "O9");
    // The rows let the returned units go; the other order's stay held.
    EXPECT_EQ(One("SELECT GROUP_CONCAT(held ORDER BY sku_id) FROM mall_warehouse_stock WHERE sku_id IN (500, 501)"),
              "0,5");

    // Concurrent returns of one order give every unit back once.
    Set(13, 700, 0);
    for (int64_t sku = 700; sku < 710; ++sku)
        Publish(eventdomain::kStockNaturalChange, Reserve("O4", 13, sku, 2));
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            model::Context ctx = model::Context::Background();
            try {
                eventdomain::Stock().Publish(ctx, eventdomain::kReturnShardingInventory,
                                             eventdomain::ReturnShardingInventory{{"O4"}});
            } catch (const xerror::Error& e) {
                if (e.Code() != 2201) ++failed;  // a later run may find the rows gone
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    for (int64_t sku = 700; sku < 710; ++sku) EXPECT_EQ(Count(13, sku), 2) << sku;
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log WHERE order_id = 'O4'"), "0");

    // A pool that refuses the increment keeps its row (logged); the other rows go on.
    Redis()->Command("SET", redisservice::Key{inventory::Pool::Key(14)}, "not a hash");
    Publish(eventdomain::kStockNaturalChange, Reserve("O5", 14, 800, 2));
    Publish(eventdomain::kStockNaturalChange, Reserve("O5", 11, 801, 1));
    logs_.str("");
    Publish(eventdomain::kReturnShardingInventory, eventdomain::ReturnShardingInventory{{"O5"}});
    EXPECT_EQ(One("SELECT CONCAT(warehouse_id, ' ', sku_id) FROM mall_stockchange_log WHERE order_id = 'O5'"),
              "14 800");
    EXPECT_EQ(Count(11, 801), 1);
    EXPECT_NE(logs_.str().find("归还超时订单库存失败:14 800 2 "), std::string::npos) << logs_.str();
}

TEST_F(Stock, LogWritesThatFail) {
    AddStock(15, 900, 5);
    AddStock(11, 901, 5);
    Set(15, 900, 1), Set(11, 901, 1);
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(RowQty(15, 900), "5") << what;
        EXPECT_EQ(SkuNum(900), "5") << what;
        EXPECT_EQ(Count(15, 900), 1) << what;
    };

    // A reservation whose log row is refused answers the text and writes nothing.
    db_->Exec(
        "CREATE TRIGGER stock_log_refused BEFORE INSERT ON mall_stockchange_log FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'log insert refused'");
    logs_.str("");
    EXPECT_EQ(TextOf([&] { Publish(eventdomain::kStockNaturalChange, Reserve("O6", 15, 900, 2)); }),
              "failed to log stock quantity changes");
    EXPECT_NE(logs_.str().find("stock change log of order O6: "), std::string::npos) << logs_.str();
    EXPECT_NE(logs_.str().find("log insert refused"), std::string::npos) << logs_.str();
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log"), "0");
    unchanged("refused reservation");
    db_->Exec("DROP TRIGGER stock_log_refused");

    // A return whose log delete is refused keeps that row and its pool as they were (logged);
    // the other rows go on.
    Publish(eventdomain::kStockNaturalChange, Reserve("O7", 15, 900, 2));
    Publish(eventdomain::kStockNaturalChange, Reserve("O7", 11, 901, 3));
    db_->Exec(
        "CREATE TRIGGER stock_log_refused BEFORE DELETE ON mall_stockchange_log FOR EACH ROW "
        "IF OLD.warehouse_id = 15 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'log delete refused'; "
        "END IF");
    logs_.str("");
    Publish(eventdomain::kReturnShardingInventory, eventdomain::ReturnShardingInventory{{"O7"}});
    EXPECT_NE(logs_.str().find("删除库存扣减日志失败:"), std::string::npos) << logs_.str();
    EXPECT_NE(logs_.str().find("log delete refused"), std::string::npos) << logs_.str();
    EXPECT_EQ(logs_.str().find("归还超时订单库存失败:"), std::string::npos) << logs_.str();
    EXPECT_EQ(One("SELECT GROUP_CONCAT(CONCAT(warehouse_id, ' ', sku_id)) FROM mall_stockchange_log"),
              "15 900");
    unchanged("refused return");
    EXPECT_EQ(Count(11, 901), 4);
    EXPECT_EQ(RowQty(11, 901), "5");
}

// The log's delete goes through and then its connection dies: the pool is raised, the commit
// fails and the server rolls the delete back. Once, for the first delete (of one row or of
// all the rows returned at once).
class CommitLostAfterDelete : public logic::mall::sStockChangeLog {
public:
    bool DeleteById(model::Context& ctx, uint64_t id) override {
        const bool gone = sStockChangeLog::DeleteById(ctx, id);
        Lose(ctx);
        return gone;
    }
    std::vector<uint64_t> DeleteByIds(model::Context& ctx, const std::vector<uint64_t>& ids) override {
        auto gone = sStockChangeLog::DeleteByIds(ctx, ids);
        Lose(ctx);
        return gone;
    }
    void Lose(model::Context& ctx) {
        if (armed.exchange(false)) {
            try {
                db::DB().Exec("KILL CONNECTION_ID()", {}, &ctx);
            } catch (const std::exception&) {
            }
        }
    }
    std::atomic<bool> armed{true};
};

// Pool + units held by the logged reservations + units sold (off the warehouse row) + units a
// refund still owes the pool: the stock the warehouse started with. The reservations here
// belong to closed orders once returned, so a row left is held only until it goes.
TEST_F(Stock, AReturnWhoseCommitFailsAfterThePoolRoseIsCountedOnce) {
    // One row: its return alone loses the commit.
    AddStock(16, 910, 10);
    Set(16, 910, 4);
    Publish(eventdomain::kStockNaturalChange, Reserve("O10", 16, 910, 3));
    Publish(eventdomain::kStockNaturalChange, Reserve("O11", 16, 910, 2));
    Publish(eventdomain::kStockNaturalChange, Reserve("O12", 16, 910, 1));

    auto lossy = std::make_shared<CommitLostAfterDelete>();
    service::mall::RegisterStockChangeLog(lossy);
    logs_.str("");
    Publish(eventdomain::kReturnShardingInventory, eventdomain::ReturnShardingInventory{{"O10"}});
    EXPECT_NE(logs_.str().find("删除库存扣减日志失败:"), std::string::npos) << logs_.str();
    // The row's units are in the pool although its row stayed.
    EXPECT_EQ(Count(16, 910), 7);
    EXPECT_EQ(One("SELECT GROUP_CONCAT(change_quantity ORDER BY id) FROM mall_stockchange_log"), "3,2,1");

    // The repair's return of the same order only deletes the row and lets its units go there.
    Publish(eventdomain::kReturnShardingInventory, eventdomain::ReturnShardingInventory{{"O10"}});
    EXPECT_EQ(Count(16, 910), 7);
    EXPECT_EQ(One("SELECT GROUP_CONCAT(change_quantity ORDER BY id) FROM mall_stockchange_log"), "2,1");

    // Rows returned at once lose the commit after the pool rose for all of them: the return
    // goes on row by row, which deletes them and adds nothing again.
    lossy->armed = true;
    Publish(eventdomain::kReturnShardingInventory, eventdomain::ReturnShardingInventory{{"O11", "O12"}});
    service::mall::RegisterStockChangeLog(std::make_shared<logic::mall::sStockChangeLog>());
    EXPECT_FALSE(lossy->armed);
    EXPECT_EQ(Count(16, 910), 10);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_stockchange_log"), "0");
    EXPECT_EQ(One("SELECT held FROM mall_warehouse_stock WHERE warehouse_id = 16 AND sku_id = 910"), "0");
    EXPECT_EQ(Count(16, 910) + (10 - std::stoll(RowQty(16, 910))), 10);
}

TEST_F(Stock, ARefundThePoolMissedAfterItsCommitIsAddedOnceByTheRedrive) {
    timeutil::ManualClock clock(utility::DateTime::FromUnix(1'900'000'000));
    AddStock(17, 920, 10);
    Set(17, 920, 7);
    Publish(eventdomain::kStockNaturalChange, Reserve("O11", 17, 920, 3));
    Publish(eventdomain::kStockNaturalChange, Book("O11", 920, 3, "paid"));
    auto owed = [&] { return std::stoll(One("SELECT IFNULL(SUM(quantity), 0) FROM mall_stock_credit")); };
    auto identity = [&] { return Count(17, 920) + (10 - std::stoll(RowQty(17, 920))) + owed(); };
    ASSERT_EQ(identity(), 10);

    // Redis fine: the credit is added and removed right after the commit.
    Publish(eventdomain::kStockNaturalChange, Book("O11", 920, 1, "refunded"));
    EXPECT_EQ(Count(17, 920), 8);
    EXPECT_EQ(owed(), 0);

    // Redis refuses the pool's increment after the commit: the refund stands, the units stay owed.
    const std::string hash = inventory::Pool::Key(17);
    Redis()->Command("RENAME", redisservice::Key{hash}, redisservice::Key{hash + "-aside"});
    Redis()->Command("SET", redisservice::Key{hash}, "refused");
    logs_.str("");
    EXPECT_EQ(TextOf([&] { Publish(eventdomain::kStockNaturalChange, Book("O11", 920, 1, "refunded")); }),
              "");
    Redis()->Command("DEL", redisservice::Key{hash});
    Redis()->Command("RENAME", redisservice::Key{hash + "-aside"}, redisservice::Key{hash});
    EXPECT_NE(logs_.str().find("still owed 1 of sku 920"), std::string::npos) << logs_.str();
    EXPECT_EQ(RowQty(17, 920), "9");
    EXPECT_EQ(Count(17, 920), 8);
    EXPECT_EQ(owed(), 1);
    EXPECT_EQ(identity(), 10);

    // The pool got the units but the credit's removal failed: the credit stays as well.
    db_->Exec(
        "CREATE TRIGGER stock_credit_refused BEFORE DELETE ON mall_stock_credit FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'credit delete refused'");
    Publish(eventdomain::kStockNaturalChange, Book("O11", 920, 1, "refunded"));
    EXPECT_EQ(Count(17, 920), 9);
    EXPECT_EQ(owed(), 2);
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx_), 0);  // not due yet, and its removal fails
    clock.Advance(eventdomain::kStockCreditRedriveAge);
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx_), 0);  // due, but the removal still fails
    EXPECT_EQ(Count(17, 920), 10);                         // the missed credit is added, once
    db_->Exec("DROP TRIGGER stock_credit_refused");

    // The re-drive removes both credits; the one the pool had adds nothing again.
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx_), 2);
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx_), 0);
    EXPECT_EQ(Count(17, 920), 10);
    EXPECT_EQ(owed(), 0);
    EXPECT_EQ(identity(), 10);
}

}  // namespace
}  // namespace stock_stock_test

namespace stock_stock_test {
namespace {

// A hash built on other Redis data (the server came back from older files, or another server
// took over) is not trusted: the pick rebuilds it from the database first.
TEST_F(Stock, APoolBuiltOnOtherDataIsRebuiltBeforeThePick) {
    AddStock(23, 70, 4);
    Set(23, 70, 40);  // built here, and ahead of the database
    Redis()->Command("HSET", redisservice::Key{inventory::Pool::Key(23)}, inventory::kSourceField, "older:data");
    EXPECT_EQ(pool_.PickWarehouse({{1, {23}}}, {{1, {{1, 70}}}}), (Picked{{1, 23}}));
    EXPECT_EQ(Count(23, 70), 3);
    EXPECT_EQ(Redis()->Command("HGET", redisservice::Key{inventory::Pool::MarksKey(23)}, "70").str, pool_.Source());
    EXPECT_FALSE(pool_.Built(23));
    EXPECT_FALSE(LockExists());
}

// The reconciliation finds a pool ahead of the database and one behind it, mends both (logging
// each change), and leaves a pool that agrees as it is.
TEST_F(Stock, TheReconciliationMendsDriftEitherWay) {
    AddStock(24, 71, 10);
    AddStock(24, 72, 10);
    AddStock(25, 71, 6);
    db_->Exec("INSERT INTO mall_order (order_id, status) VALUES ('O71', 'ORDER_WAIT_PAYMENT')");
    Publish(eventdomain::kStockNaturalChange, Reserve("O71", 24, 71, 3));  // held: 7 free
    Set(24, 71, 9);  // ahead by 2
    Set(24, 72, 4);  // behind by 6
    Set(25, 71, 6);  // agrees
    logs_.str("");
    const auto changes = pool_.Reconcile({24, 25});
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(changes[0].SkuId, 71);
    EXPECT_EQ(changes[0].Before, std::optional<int64_t>(9));
    EXPECT_EQ(changes[0].After, std::optional<int64_t>(7));
    EXPECT_EQ(changes[1].SkuId, 72);
    EXPECT_EQ(changes[1].After, std::optional<int64_t>(10));
    EXPECT_NE(logs_.str().find("warehouse 24 sku 72 reconciled with the database: 4 -> 10"), std::string::npos)
        << logs_.str();
    EXPECT_EQ(Count(25, 71), 6);
    EXPECT_EQ(pool_.Reconcile({24, 25}).size(), 0U);
    EXPECT_FALSE(LockExists());
}

// A payment for units the stock row no longer has (an edit set it below what orders held)
// stands, but never drives the row below zero: the hold goes and the merchant is told to refund.
TEST_F(Stock, APaymentNeverDrivesTheRowBelowZero) {
    AddStock(26, 73, 2);
    db_->Exec("DELETE FROM admin_notice; INSERT INTO mall_order (order_id, status) VALUES ('O73', 'ORDER_WAIT_PAYMENT')");
    Publish(eventdomain::kStockNaturalChange, Reserve("O73", 26, 73, 2));
    EXPECT_THROW(Publish(eventdomain::kStockNaturalChange, Reserve("O74", 26, 73, 1)), std::exception);
    db_->Exec("UPDATE mall_warehouse_stock SET stock_quantity = 1 WHERE warehouse_id = 26 AND sku_id = 73");
    Publish(eventdomain::kStockNaturalChange, Book("O73", 73, 2, "paid"));
    EXPECT_EQ(RowQty(26, 73), "1");
    EXPECT_EQ(One("SELECT held FROM mall_warehouse_stock WHERE warehouse_id = 26 AND sku_id = 73"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_notice WHERE title LIKE '%O73%'"), "1");
}

}  // namespace
}  // namespace stock_stock_test
