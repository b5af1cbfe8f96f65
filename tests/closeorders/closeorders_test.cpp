// The close job of unpaid prepays against the suite's MariaDB and Redis (order-flow messages on
// the Redis-streams driver), on a manual clock: prepays with their orders, lines, pool
// reservations (stock-change log rows) and promotion-code logs written as placement leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/domain/orderdomain/notify/sign.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/factory/queue/queue.h"
#include "app/logic/mall/order/order.h"
#include "app/logic/mall/prepay/prepay.h"
#include "app/logic/mall/warehouse/warehouse.h"
#include "app/service/mall/warehouse.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"
#include "tests/support/stock_pool.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace closeorders_closeorders_test {
namespace {

// The config gives this to the server as the app secret, and the payment test signs its
// notifications with it; the two must be the same for a notification to be accepted.
constexpr const char* kSecret = "close-notify-secret";
// The job's completion line, searched for in the captured log. It must match the job's text
// exactly, asterisks included, or the counts of completed runs drop to 0.
constexpr const char* kCompleted =
    "******************************CloseTimeOutOrder=>Completed**************************";
// Free units of each shop's SKU at the start of a test, with the reservations of the placed orders
// already taken out. Closing an order of 2 units therefore leaves 102, not 100.
constexpr int kPoolStart = 100;

// The prepay reads (their sizes, 0 for none due) and claims that fail on purpose.
class WatchedPrepay : public logic::mall::sPrepay {
public:
    // Runs the real read and notes how many prepays it gave, so a test can tell how often a run
    // read and when it stopped.
    std::vector<dao::PrepayList> GetShouldBeClosedList(model::Context& ctx, const utility::DateTime& at,
                                                       int64_t limit) override {
        if (readDelay.count() > 0) {
            // The flag is raised before the sleep, so a test waiting on it knows that the run is
            // inside its page. The exchange sets the delay back to 0, so later reads do not wait.
            inDelay = true;
            std::this_thread::sleep_for(std::exchange(readDelay, std::chrono::milliseconds(0)));
        }
        try {
            auto list = sPrepay::GetShouldBeClosedList(ctx, at, limit);
            Record(list.size());
            return list;
        } catch (const std::exception&) {
            Record(0);
            throw;
        }
    }
    // The fault is decided under the mutex, but the real update runs outside it; otherwise two job
    // bodies would be forced into turns and could not race on the rows.
    int64_t UpdateByPrepayId(model::Context& ctx, const std::string& prepayId, const db::Data& columns,
                             std::optional<std::string> expectedStatus) override {
        {
            std::lock_guard lk(mu);
            ++rowClaims;
            // The first id seen, here or in a batch, is remembered, and from then on just that
            // prepay fails while others pass.
            if (failFirst && failed.empty()) failed = prepayId;
            if (failAll || failed == prepayId) throw xerror::UNKNOWN_ERROR;
            // An update that expects "CLOSED" is the one setting a claimed prepay back, so this
            // fails the set-back and lets the claims through.
            if (failSetBack && expectedStatus == std::optional<std::string>("CLOSED")) throw xerror::UNKNOWN_ERROR;
        }
        return sPrepay::UpdateByPrepayId(ctx, prepayId, columns, std::move(expectedStatus));
    }
    // The claim of a batch at once fails as its failing prepay's would (each is then claimed
    // on its own).
    std::vector<std::string> UpdateByPrepayIdsWritten(model::Context& ctx, const std::vector<std::string>& prepayIds,
                                                      const db::Data& columns,
                                                      std::optional<std::string> expectedStatus) override {
        {
            std::lock_guard lk(mu);
            ++batchClaims;
            // The whole batch throws for its first id. The job then claims the ids one by one, and
            // there the same id fails again: of a batch of six, five still close.
            if (failFirst && failed.empty() && !prepayIds.empty()) failed = prepayIds.front();
            if (failAll || std::find(prepayIds.begin(), prepayIds.end(), failed) != prepayIds.end())
                throw xerror::UNKNOWN_ERROR;
        }
        return sPrepay::UpdateByPrepayIdsWritten(ctx, prepayIds, columns, std::move(expectedStatus));
    }
    // Returns a copy taken under the lock, so a caller never holds a reference into a list that a
    // job thread may still extend.
    std::vector<size_t> Reads() {
        std::lock_guard lk(mu);
        return reads;
    }
    // Clears the records and the faults, including the remembered failing id. The read delay is
    // not touched, as the read that waits sets it back itself.
    void Reset() {
        std::lock_guard lk(mu);
        reads.clear();
        failed.clear();
        failAll = failFirst = failSetBack = false;
        rowClaims = batchClaims = 0;
        inDelay = false;
    }

    std::mutex mu;
    std::vector<size_t> reads;
    bool failAll = false;    // every claim fails
    bool failFirst = false;  // the first prepay claimed fails, on every try
    bool failSetBack = false;  // a claimed prepay cannot be set back to "PREPAID"
    // The prepay picked by failFirst, empty until the first claim. Tests read it after the run to
    // learn which one was hit.
    std::string failed;
    int rowClaims = 0;    // claims of one prepay
    int batchClaims = 0;  // claims of a batch at once
    std::chrono::milliseconds readDelay{0};  // the next read waits this long first
    // Atomic because the test thread polls it while the job thread sets it.
    std::atomic<bool> inDelay{false};

private:
    void Record(size_t n) {
        std::lock_guard lk(mu);
        reads.push_back(n);
    }
};

// The orders of every stock return (one read of the log per "ReturnShardingInventory").
class WatchedStockLog : public logic::mall::sStockChangeLog {
public:
    // The orders are noted before the fault is applied, so a return that fails is in `returns`
    // too. The throw comes before the real log is read.
    std::vector<entity::MallStockchangeLog> GetByOrders(model::Context& ctx,
                                                        const std::vector<std::string>& orderIds) override {
        {
            std::lock_guard lk(mu);
            returns.push_back(orderIds);
            if (failReads) throw xerror::UNKNOWN_ERROR;
        }
        return sStockChangeLog::GetByOrders(ctx, orderIds);
    }
    std::vector<size_t> Sizes() {
        std::lock_guard lk(mu);
        std::vector<size_t> out;
        for (const auto& r : returns) out.push_back(r.size());
        return out;
    }
    std::mutex mu;
    std::vector<std::vector<std::string>> returns;
    bool failReads = false;  // every stock return fails (the database away)
};

// An order of a prepay: its shop's warehouse and SKU, the units reserved, a promotion code used.
struct OrderSpec {
    std::string id;
    int shop = 1;
    std::string status = "ORDER_WAIT_PAYMENT";
    int units = 2;
    std::string code;     // promotion code logged for the order, empty for none
    int64_t member = -1;  // the order row's member; -1: the prepay's
};

// Shop 1 has warehouse 101 and SKU 5, shop 2 has 201 and 6, shop 3 has 301 and 7. The stock rows
// inserted in SetUpTestSuite repeat these numbers and must be changed along with the two formulas.
int Warehouse(int shop) { return shop * 100 + 1; }
int Sku(int shop) { return shop + 4; }

// The database, server, watched services and log capture live for the whole suite, while rows,
// Redis keys and recorded calls are reset by SetUp. Tests that run several cases or rounds call
// SetUp themselves before each one.
class CloseOrders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("close_") + ":";
        // The config must be on disk before the reload and the queue reset below, because both are
        // there to pick up its values: the scratch database and the Redis queue driver.
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "pay:\n  defaultMchId: \"777\"\n  defaultAppId: \"app-1\"\n  defaultAppSecret: \"" +
                std::string(kSecret) +
                "\"\n  gatewayUrl: \"https://gw.test\"\n"
                "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
                std::to_string(testsupport::TestRedisPort()) + "\"\n",
            "  domain: \"https://shop.test\"\n");
        db::DB().Reload();
        queue::ResetInstances();
        internal::RegisterServices();
        // The watched services must be registered after RegisterServices. The other way round the
        // real ones would replace them, and the tests would see no reads and inject no faults.
        prepays_ = std::make_shared<WatchedPrepay>();
        stockLog_ = std::make_shared<WatchedStockLog>();
        service::mall::RegisterPrepay(prepays_);
        service::mall::RegisterStockChangeLog(stockLog_);
        // The fixture takes over the server as a raw pointer; TearDownTestSuite stops and deletes
        // it.
        server_ = testsupport::StartServer("/nonexistent", {}, 4).release();
        db_->Exec(
            "INSERT INTO mall_members (member_id, nick, email, salt) VALUES (1, 'm1', 'm1@x.test', 'abcdef');"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift, sales_num) VALUES "
            "(1, 1, 'Shirt', 1, 0, 10), (2, 2, 'Tea', 1, 0, 10), (3, 3, 'Cup', 1, 0, 10);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
            "(5, 1, 1, '', 10, 1000), (6, 2, 2, '', 10, 1000), (7, 3, 3, '', 10, 1000);"
            "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES "
            "(101, 5, 100, 1), (201, 6, 100, 2), (301, 7, 100, 3);");
        logs_.Attach();
    }
    static void TearDownTestSuite() {
        logs_.Detach();
        // The server stops before the queues, the Redis keys and the database go away, so no
        // request is left running on them.
        server_->Stop();
        delete server_;
        server_ = nullptr;
        queue::ResetInstances();
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    // Brings rows, keys, faults and the log mark back to the start. It leaves the clock alone, so
    // in a test that calls it again, time that was advanced stays advanced.
    void SetUp() override {
        testsupport::DropRedisKeys(prefix_);
        // The codes are written anew with known counts: P1 and P2 start at 5 uses, and FREE at -1,
        // which stands for unlimited. Each use given back raises P1 or P2 by one.
        db_->Exec(
            "DELETE FROM mall_prepay; DELETE FROM mall_prepay_details; DELETE FROM mall_order;"
            "DELETE FROM mall_order_items; DELETE FROM mall_stockchange_log; DELETE FROM mall_paying_flow;"
            "DELETE FROM mall_benefit_code; DELETE FROM mall_benefit_code_order_logs;"
            "DELETE FROM mall_order_flow_outbox; DELETE FROM admin_notice;"
            "INSERT INTO mall_benefit_code (id, shop_id, promotion_code, publish_num) VALUES "
            "(9, 1, 'P1', 5), (10, 2, 'P2', 5), (11, 3, 'FREE', -1);");
        // The pools are filled after the keys are dropped; done earlier, the units would be wiped
        // with the rest.
        for (int shop = 1; shop <= 3; ++shop)
            testsupport::FreeUnits(Warehouse(shop), Sku(shop), kPoolStart);
        prepays_->Reset();
        {
            std::lock_guard lk(stockLog_->mu);
            stockLog_->returns.clear();
            stockLog_->failReads = false;
        }
        // The capture runs on through the suite, so the test remembers where its own part of the
        // log begins.
        logStart_ = logs_.Text().size();
    }

    static std::shared_ptr<redisservice::Pool> Redis() { return redisservice::DefaultPool(); }
    static std::string Q(const std::string& s) { return "'" + s + "'"; }
    static std::string One(const std::string& sql) {
        auto col = testsupport::ColumnText(*db_, sql);
        return col.empty() ? "<none>" : col.front();
    }
    static int64_t Count(const std::string& sql) { return std::stoll(One(sql)); }

    // The SQL of a prepay of member `member` ending at `end` with its orders.
    static std::string PrepaySql(const std::string& prepayId, int64_t member, const utility::DateTime& end,
                                 const std::vector<OrderSpec>& orders) {
        std::ostringstream s;
        s << "INSERT INTO mall_prepay (prepay_id, serial_id, member_id, status, end_time, create_time) "
             "VALUES ("
          << Q(prepayId) << ", " << Q("SER" + prepayId) << ", " << member << ", 'PREPAID', "
          << Q(end.Format()) << ", " << Q(utility::DateTime::FromUnix(end.unix - 1800).Format()) << ");";
        // The paying id is "S" plus the order id. The payment notification further down names the
        // order by it, so the two must be built alike.
        for (const auto& o : orders) {
            // The check is for a negative number because 0 is a member value of its own here: one
            // test places a prepay for member 0.
            const int64_t owner = o.member < 0 ? member : o.member;
            s << "INSERT INTO mall_prepay_details (prepay_id, detail_id, sub_serial_id) VALUES ("
              << Q(prepayId) << ", " << Q(o.id) << ", " << Q("S" + o.id) << ");"
              << "INSERT INTO mall_order (order_id, shop_id, member_id, status, create_time) VALUES ("
              << Q(o.id) << ", " << o.shop << ", " << owner << ", " << Q(o.status) << ", "
              << Q(utility::DateTime::FromUnix(end.unix - 1800).Format()) << ");"
              << "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, "
                 "total_payment) "
                 "VALUES ("
              << Q(o.id) << ", " << o.shop << ", " << o.shop << ", " << Sku(o.shop) << ", " << o.units
              << ", 10, " << 10 * o.units << ");"
              << "INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity) VALUES ("
              << Q(o.id) << ", " << Warehouse(o.shop) << ", " << Sku(o.shop) << ", " << o.units << ");"
              << "INSERT INTO mall_paying_flow (order_id, paying_id, status) VALUES (" << Q(o.id) << ", "
              << Q("S" + o.id) << ", 0);";
            if (!o.code.empty())
                s << "INSERT INTO mall_benefit_code_order_logs (shop_id, order_id, member_id, promo_code, "
                     "operate) VALUES ("
                  << o.shop << ", " << Q(o.id) << ", " << owner << ", " << Q(o.code) << ", 'use');";
        }
        return s.str();
    }
    // `n` due prepays of one order each (member 1, shop 1, 2 units), P<first>.., orders O<first>..;
    // every other order used code P1 (every order with `allCoded`).
    static void DuePrepays(int first, int n, const utility::DateTime& end, bool allCoded = false) {
        std::string sql;
        // The condition reads as (allCoded || i % 2) ? "P1" : "", so odd numbers carry the code.
        // Of the prepays 1 to 13 that is seven: 1, 3, 5, 7, 9, 11 and 13.
        for (int i = first; i < first + n; ++i)
            sql += PrepaySql("P" + std::to_string(i), 1, end,
                             {{"O" + std::to_string(i), 1, "ORDER_WAIT_PAYMENT", 2, allCoded || i % 2 ? "P1" : ""}});
        // With n at 0 there is no SQL, and Exec is not called with an empty text; the case without
        // due prepays relies on that.
        if (!sql.empty()) db_->Exec(sql);
    }

    // A warehouse's free units are a Redis hash with a field per SKU. SetUp fills the field;
    // std::stoi would throw on an empty reply.
    static int Pool(int shop) {
        auto r = Redis()->Command("HGET", redisservice::Key{inventory::Pool::Key(Warehouse(shop))},
                                  std::to_string(Sku(shop)));
        return std::stoi(r.str);
    }
    static int PublishNum(const std::string& code) {
        return static_cast<int>(
            Count("SELECT publish_num FROM mall_benefit_code WHERE promotion_code = " + Q(code)));
    }
    // The default condition "1" is true for each row, so leaving it out counts the whole table.
    static int64_t Rows(const std::string& table, const std::string& where = "1") {
        return Count("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    }
    // Every unit of the shop's SKU is in the pool, held by an order not closed (waiting, or paid
    // and so sold), or was never placed: pool + held + sold = stock.
    static void ExpectStockIdentity(int shop) {
        SCOPED_TRACE("stock of shop " + std::to_string(shop));
        // IFNULL is needed because SUM over no rows is NULL, not 0.
        const int64_t placed =
            Count("SELECT IFNULL(SUM(num), 0) FROM mall_order_items WHERE shop_id = " + std::to_string(shop));
        // Closed orders are excluded on purpose: if one still has its reservation in the log, its
        // units are in neither term and the check fails.
        const int64_t heldOrSold = Count(
            "SELECT IFNULL(SUM(l.change_quantity), 0) FROM mall_stockchange_log l JOIN mall_order o ON "
            "o.order_id = l.order_id WHERE o.status <> 'ORDER_CLOSED' AND o.shop_id = " +
            std::to_string(shop));
        EXPECT_EQ(Pool(shop) + heldOrSold, kPoolStart + placed);
    }
    // The order-flow messages per order.
    static std::map<std::string, std::vector<std::string>> Flows() {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& m : testsupport::StreamBodies(prefix_, "order_flow"))
            out[m["order_id"].get<std::string>()].push_back(m["status"].get<std::string>());
        return out;
    }
    // The lines logged since the test began that contain the text.
    static std::vector<std::string> Logged(const std::string& text) {
        std::istringstream in(logs_.Text().substr(logStart_));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
    static std::string SinceStart() { return logs_.Text().substr(logStart_); }

    // Runs the job through the service, and so under the run lock: while another run holds it,
    // this returns without reading.
    static void Run() {
        model::Context ctx = model::Context::Background();
        service::mall::Order().CloseTimeOutOrder(ctx);
    }
    // Two job bodies started together, under neither the tick's lock nor the run's.
    static void TwoBodiesAtOnce() {
        // The barrier lets neither body begin before both threads are up; otherwise the first
        // might finish before the second starts. With no run lock taken, just the claims on the
        // rows keep the two apart.
        std::barrier start(2);
        auto body = [&] {
            model::Context ctx = model::Context::Background();
            start.arrive_and_wait();
            logic::mall::CloseTimeOutPrepays(ctx);
        };
        std::thread a(body), b(body);
        a.join();
        b.join();
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    static inline std::shared_ptr<WatchedPrepay> prepays_;
    static inline std::shared_ptr<WatchedStockLog> stockLog_;
    static inline testsupport::LogCapture logs_;
    static inline size_t logStart_ = 0;
    // Each test gets its own clock, starting at the real time and moving only when advanced. Due
    // times are computed from it, never from the system clock, so they stay right after an
    // advance.
    timeutil::ManualClock clock_{utility::DateTime::Now()};
};

TEST_F(CloseOrders, ThirteenDuePrepaysCloseInBatchesOfSixAndGiveEverythingBackOnce) {
    DuePrepays(1, 13, clock_.Now());
    Run();
    // Thirteen is less than a page of 50, so the run knows after one read that nothing more is
    // due.
    EXPECT_EQ(prepays_->Reads(), (std::vector<size_t>{13}));
    // Each batch gives its units back with one read of the log, so the sizes show the batches: 6 +
    // 6 + 1 = 13.
    EXPECT_EQ(stockLog_->Sizes(), (std::vector<size_t>{6, 6, 1}));
    EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 13);
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 13);
    auto flows = Flows();
    EXPECT_EQ(flows.size(), 13u);
    for (const auto& [id, statuses] : flows)
        EXPECT_EQ(statuses, (std::vector<std::string>{"ORDER_CLOSED"})) << id;
    EXPECT_EQ(Pool(1), kPoolStart + 13 * 2);
    EXPECT_EQ(Rows("mall_stockchange_log"), 0);
    EXPECT_EQ(PublishNum("P1"), 5 + 7);  // O1, O3, .., O13 used it
    EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 0);
    EXPECT_EQ(Logged(kCompleted).size(), 1u);
    EXPECT_EQ(Logged("closed 13 orders, gave back 7 promotion-code uses, 0 prepays failed").size(), 1u)
        << SinceStart();
    // Each batch claimed in one step, no prepay on its own.
    EXPECT_EQ(prepays_->batchClaims, 3);
    EXPECT_EQ(prepays_->rowClaims, 0);

    // A second run finds nothing: no log line, nothing given back again.
    logStart_ = logs_.Text().size();
    Run();
    EXPECT_EQ(SinceStart(), "");
    EXPECT_EQ(Pool(1), kPoolStart + 26);
    EXPECT_EQ(PublishNum("P1"), 12);
}

TEST_F(CloseOrders, OnePrepayOfThreeShopsIsOneBatchOfThreeOrders) {
    db_->Exec(PrepaySql("P1", 1, clock_.Now(),
                        {{"A1", 1, "ORDER_WAIT_PAYMENT", 1, "P1"},
                         {"B1", 2, "ORDER_WAIT_PAYMENT", 2, "P2"},
                         {"C1", 3, "ORDER_WAIT_PAYMENT", 3, "FREE"}}));
    Run();
    ASSERT_EQ(stockLog_->returns.size(), 1u);
    // A batch is counted in prepays, not orders: the three orders of this single prepay are
    // returned together, though they belong to three shops.
    EXPECT_EQ(stockLog_->returns[0], (std::vector<std::string>{"A1", "B1", "C1"}));
    EXPECT_EQ(One("SELECT status FROM mall_prepay"), "CLOSED");
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 3);
    EXPECT_EQ(Pool(1), kPoolStart + 1);
    EXPECT_EQ(Pool(2), kPoolStart + 2);
    EXPECT_EQ(Pool(3), kPoolStart + 3);
    EXPECT_EQ(PublishNum("P1"), 6);
    EXPECT_EQ(PublishNum("P2"), 6);
    EXPECT_EQ(PublishNum("FREE"), -1);  // unlimited stays so
    EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 0);
}

TEST_F(CloseOrders, WhatIsDueAndHowOftenARunReads) {
    // A page is 50 prepays, and a read that gives fewer ends the run: 120 due are read as 50, 50
    // and 20. With exactly 100 the second page is full, so a third read is needed, and it finds
    // none. That run ends on an empty read and is expected to log no completion line, although it
    // closed 100.
    struct Case {
        const char* name;
        int due;    // prepays ending at the clock's second
        int later;  // prepays ending one second later
        std::vector<size_t> reads;
        size_t completed;  // completion lines
    } cases[] = {
        {"end time now and a second later", 1, 1, {1}, 1},
        {"none due", 0, 1, {0}, 0},
        {"120 due", 120, 0, {50, 50, 20}, 1},
        {"exactly 100 due", 100, 0, {50, 50, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, so each case clears the rows of the one before
        // by itself.
        SetUp();
        DuePrepays(1, c.due, clock_.Now());
        // The later prepays are numbered from 1000 to stay clear of the due ones, which go up to
        // 120.
        DuePrepays(1000, c.later, utility::DateTime::FromUnix(clock_.Now().unix + 1));
        Run();
        EXPECT_EQ(prepays_->Reads(), c.reads);
        EXPECT_EQ(Logged(kCompleted).size(), c.completed);
        // A run with nothing to do must leave the log empty, not just lack the completion line.
        if (c.due == 0) {
            EXPECT_EQ(SinceStart(), "");
        }
        EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), c.due);
        EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), c.due);
        EXPECT_EQ(Rows("mall_prepay", "status = 'PREPAID'"), c.later);
        EXPECT_EQ(Pool(1), kPoolStart + 2 * c.due);
    }
}

TEST_F(CloseOrders, TwoBodiesAtOnceHandleEachPrepayAndOrderOnce) {
    // One round may pass by luck of timing, so the race is run five times on fresh rows.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        DuePrepays(1, 30, clock_.Now());
        TwoBodiesAtOnce();
        EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 30);
        EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 30);
        auto flows = Flows();
        EXPECT_EQ(flows.size(), 30u);
        for (const auto& [id, statuses] : flows) EXPECT_EQ(statuses.size(), 1u) << id;
        // Counts how often each order was handed to a stock return. The totals alone could hide
        // one order returned twice and another not at all. The threads are joined, so the list is
        // read without its lock.
        std::map<std::string, int> returned;
        for (const auto& r : stockLog_->returns)
            for (const auto& id : r) ++returned[id];
        EXPECT_EQ(returned.size(), 30u);
        for (const auto& [id, n] : returned) EXPECT_EQ(n, 1) << id;
        EXPECT_EQ(Pool(1), kPoolStart + 60);
        // Fifteen of the 30 orders have odd numbers and so used the code.
        EXPECT_EQ(PublishNum("P1"), 5 + 15);
        EXPECT_EQ(Rows("mall_stockchange_log"), 0);
        // Stops at the first bad round, so that its output is not buried under that of later ones.
        if (HasFailure()) return;
    }
}

// The read of due prepays fails (its table away): the run says "Failed" and why, closes
// nothing, and the next run closes them.
TEST_F(CloseOrders, AFailedReadOfDuePrepaysIsLoggedAsFailed) {
    DuePrepays(1, 2, clock_.Now());
    // With the table renamed, the real query fails in the database, so the job's own error
    // handling is what gets tested. The name is restored right after the run, since the checks
    // count rows in it.
    db_->Exec("RENAME TABLE mall_prepay TO mall_prepay_away");
    Run();
    db_->Exec("RENAME TABLE mall_prepay_away TO mall_prepay");
    EXPECT_TRUE(Logged(kCompleted).empty());
    EXPECT_EQ(Logged("CloseTimeOutOrder=>Failed: closed 0 orders").size(), 1u) << SinceStart();
    EXPECT_EQ(Logged("the read of due prepays failed").size(), 1u) << SinceStart();
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 0);
    // The clock has not moved: prepays that were never claimed are still due and need no waiting
    // time.
    Run();
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 2);
}

TEST_F(CloseOrders, ARunHeldElsewhereEndsAtOnce) {
    DuePrepays(1, 2, clock_.Now());
    auto rs = redisservice::NewRedisService();
    // Takes the run lock as another process would, for 60 seconds. The token given back proves who
    // holds it, and FreeLock needs it below.
    const std::string token = rs.TryLock(logic::mall::kCloseRunLock, 60);
    Run();
    // The run must end before its first read, not merely fail to claim anything.
    EXPECT_TRUE(prepays_->Reads().empty());
    EXPECT_EQ(Rows("mall_prepay", "status = 'PREPAID'"), 2);
    rs.FreeLock(logic::mall::kCloseRunLock, token);
    Run();
    EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 2);
    EXPECT_FALSE(rs.Get(logic::mall::kCloseRunLock));  // freed at the end of the run
}

// A page that outlasts the run lock's time to live: the lock stays the run's (renewed while
// the page is under way), so a run started meanwhile ends at once and reads nothing.
TEST_F(CloseOrders, ARunKeepsItsLockWhileAPageOutlastsIt) {
    const int64_t ttl = logic::mall::closeRunTtl;
    // The time to live is a global setting, cut to one second here and restored at the end for the
    // tests that follow.
    logic::mall::closeRunTtl = 1;
    DuePrepays(1, 3, clock_.Now());
    // The delay of 2.5 seconds is well past the lock's single second, so the lock has to be
    // renewed at least twice to last through the read.
    prepays_->readDelay = std::chrono::milliseconds(2500);
    std::thread first([] { Run(); });
    while (!prepays_->inDelay) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Past the lock's second of life: a lock not renewed would have lapsed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // This starts about 1.5 seconds into the delayed read: late enough for an unrenewed lock to be
    // gone, early enough that the first run is still busy.
    Run();
    // The first run must have ended before the setting is restored and the results are read.
    first.join();
    logic::mall::closeRunTtl = ttl;
    // One read in total. A second run that had got the lock would have added a read of its own.
    EXPECT_EQ(prepays_->Reads(), (std::vector<size_t>{3}));
    EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 3);
    EXPECT_EQ(Pool(1), kPoolStart + 6);
    EXPECT_EQ(Logged(kCompleted).size(), 1u) << SinceStart();
}

TEST_F(CloseOrders, AFailedClaimStopsTheRunAndTheNextRunClosesThem) {
    // Every claim failing: one line per prepay batch, with its ids; nothing changed.
    DuePrepays(1, 13, clock_.Now());
    prepays_->failAll = true;
    Run();
    auto lines = Logged("Task_UpdateByPrepayIds_Err:");
    ASSERT_EQ(lines.size(), 3u);
    std::vector<size_t> sizes;
    // The ids are logged as a JSON array after the message, so parsing from the bracket on gives
    // the size of each batch.
    for (const auto& l : lines) sizes.push_back(nlohmann::json::parse(l.substr(l.find('['))).size());
    EXPECT_EQ(sizes, (std::vector<size_t>{6, 6, 1}));
    EXPECT_EQ(Rows("mall_prepay", "status = 'PREPAID'"), 13);
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_WAIT_PAYMENT'"), 13);
    // The claim comes before the stock return: where no claim went through, no units may be asked
    // back.
    EXPECT_TRUE(stockLog_->returns.empty());

    // One failing claim in a full page: the run stops after that pass.
    SetUp();
    DuePrepays(1, 60, clock_.Now());
    prepays_->failFirst = true;
    Run();
    // The failing prepay stays "PREPAID" and due, so another read would hand it out again;
    // stopping after this page is what ends the run. Of the 50 read, 49 are closed.
    EXPECT_EQ(prepays_->Reads(), (std::vector<size_t>{50}));
    const std::string failed = prepays_->failed;
    // DuePrepays gives P7 the order O7, so swapping the first letter finds the order of the failed
    // prepay.
    const std::string order = "O" + failed.substr(1);
    lines = Logged("Task_UpdateByPrepayIds_Err:");
    ASSERT_EQ(lines.size(), 1u);
    // The line names the failing prepay alone, because the others of its batch were claimed
    // singly.
    EXPECT_NE(lines[0].find("[\"" + failed + "\"]"), std::string::npos) << lines[0];
    EXPECT_EQ(Rows("mall_prepay", "status = 'PREPAID'"), 11);  // the failed one and the unread 10
    EXPECT_EQ(One("SELECT status FROM mall_prepay WHERE prepay_id = " + Q(failed)), "PREPAID");
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = " + Q(order)), "ORDER_WAIT_PAYMENT");
    EXPECT_EQ(Rows("mall_stockchange_log", "order_id = " + Q(order)), 1);

    // Reset also forgets the remembered id, without which that prepay would keep failing in the
    // next run.
    prepays_->Reset();
    clock_.Advance(60);
    Run();
    EXPECT_EQ(prepays_->Reads(), (std::vector<size_t>{11}));
    EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 60);
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 60);
    EXPECT_EQ(Pool(1), kPoolStart + 120);
    EXPECT_EQ(PublishNum("P1"), 5 + 30);
}

TEST_F(CloseOrders, AFailedCloseKeepsTheUnitsAndPutsThePrepayBackForTheNextRun) {
    DuePrepays(1, 2, clock_.Now());
    // Closing an order also writes its message to the outbox, so without this table the close
    // fails although the claim before it went through.
    db_->Exec("RENAME TABLE mall_order_flow_outbox TO mall_order_flow_outbox_away");
    Run();
    db_->Exec("RENAME TABLE mall_order_flow_outbox_away TO mall_order_flow_outbox");
    EXPECT_EQ(Logged("关闭订单状态机调用失败:").size(), 2u);
    // Prepay and order are both back as they were. Units and code uses are untouched too, since
    // they are given back only for orders really closed.
    EXPECT_EQ(Rows("mall_prepay", "status = 'PREPAID'"), 2);
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_WAIT_PAYMENT'"), 2);
    EXPECT_EQ(Rows("mall_stockchange_log"), 2);
    EXPECT_EQ(Pool(1), kPoolStart);
    EXPECT_EQ(PublishNum("P1"), 5);

    // No time has to pass here: the prepays were set back to "PREPAID" and are due at once, unlike
    // claimed ones, which wait for the repair.
    Run();
    EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 2);
    EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 2);
    EXPECT_EQ(Pool(1), kPoolStart + 4);
    EXPECT_EQ(PublishNum("P1"), 6);
}

TEST_F(CloseOrders, OrdersMovedOnMemberZeroAndUnreadableOrdersGetNoGiveBack) {
    // Four prepays that close alike but differ in what they give back: one with an order already
    // paid, one of member 0, one whose order belongs to member 2, and a plain one for comparison.
    db_->Exec(PrepaySql("P1", 1, clock_.Now(),
                        {{"A1", 1, "ORDER_WAIT_SHIP", 1, "P1"}, {"B1", 2, "ORDER_WAIT_PAYMENT", 2, "P2"}}) +
              PrepaySql("P2", 0, clock_.Now(), {{"A2", 1, "ORDER_WAIT_PAYMENT", 3, "P1"}}) +
              // The order row is another member's: the prepay's member cannot read it.
              PrepaySql("P3", 1, clock_.Now(), {{"A3", 1, "ORDER_WAIT_PAYMENT", 4, "P1", 2}}) +
              PrepaySql("P4", 1, clock_.Now(), {{"A4", 1, "ORDER_WAIT_PAYMENT", 5, "P1"}}));
    Run();
    EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 4);
    struct Case {
        const char* order;
        const char* status;
        int64_t logRows;   // stock-change log rows left
        int64_t codeLogs;  // promotion-code logs left
    } cases[] = {
        {"A1", "ORDER_WAIT_SHIP", 1, 1},  // moved on: keeps its reservation and its code use
        {"B1", "ORDER_CLOSED", 0, 0},
        {"A2", "ORDER_CLOSED", 0, 1},  // member 0: units back, no promotion give-back
        {"A3", "ORDER_CLOSED", 0, 1},  // unreadable: units back, no promotion give-back
        {"A4", "ORDER_CLOSED", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = " + Q(c.order)), c.status);
        EXPECT_EQ(Rows("mall_stockchange_log", "order_id = " + Q(c.order)), c.logRows);
        EXPECT_EQ(Rows("mall_benefit_code_order_logs", "order_id = " + Q(c.order)), c.codeLogs);
    }
    // A2, A3 and A4 give back 3, 4 and 5 units, so the pool ends at 112. A1's single unit is sold
    // and stays out.
    EXPECT_EQ(Pool(1), kPoolStart + 3 + 4 + 5);
    EXPECT_EQ(Pool(2), kPoolStart + 2);
    EXPECT_EQ(PublishNum("P1"), 6);  // A4 alone
    EXPECT_EQ(PublishNum("P2"), 6);
    // Only the order that could not be read is reported. Member 0 is passed over without a line,
    // so the log holds exactly one.
    auto lines = Logged("记录折扣码删除失败:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("A3"), std::string::npos) << lines[0];
    EXPECT_EQ(Flows().count("A1"), 0u);
}

// The close job racing the gateway's signed paid notification of the same due order.
TEST_F(CloseOrders, GateCloseRacingAPaidNotificationNeverClosesAPaidOrder) {
    // Either side may win a round, so each round accepts both outcomes, but never a mix of them.
    // Many rounds are needed to meet the narrow moments between the two.
    constexpr int kRounds = 200;
    int paidWon = 0, closedWon = 0;
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(r);
        SetUp();
        const std::string order = "G" + std::to_string(r);
        db_->Exec(PrepaySql("GP" + std::to_string(r), 1, clock_.Now(),
                            {{order, 1, "ORDER_WAIT_PAYMENT", 2, "P1"}}));
        // The gateway knows the order by its paying id, "S" plus the order id. The body is kept as
        // one string, since the signature covers these exact bytes.
        const std::string body = nlohmann::json{
            {"order_id", "S" + order},
            {"transaction_id", "T" + order},
            {"attach", "1"},
            {"paid_time",
             "2023-05-01 12:00:00"}}.dump();
        const std::string ts = std::to_string(static_cast<int64_t>(std::time(nullptr)));
        httptest::Request req;
        req.method = "POST";
        req.target = "/notify/paid";
        req.body = body;
        req.headers = {{"Content-Type", "application/json"},
                       {notify::kTimestampHeader, ts},
                       {notify::kSignatureHeader, notify::Sign(kSecret, ts, body)}};
        // Both threads wait here, so that the request and the job start as close together as
        // possible.
        std::barrier start(2);
        std::string reply;
        std::thread pay([&] {
            start.arrive_and_wait();
            reply = httptest::Send(server_->Port(), req).body;
        });
        std::thread close([&] {
            start.arrive_and_wait();
            Run();
        });
        pay.join();
        close.join();
        // The gateway gets the same answer whoever wins, also when the order was already closed.
        EXPECT_EQ(reply, "SUCCESS");
        // Order, prepay and paying flow are joined into one text, so a single comparison checks
        // that the three agree. IFNULL is needed because CONCAT_WS skips NULLs, which would shift
        // the fields after them.
        const std::string state =
            One("SELECT CONCAT_WS('|', o.status, IFNULL(o.transaction_id, ''), IFNULL(o.paid_time, '-'), "
                "p.status, f.status, IFNULL(f.transaction_id, '')) FROM mall_order o "
                "JOIN mall_prepay_details d ON d.detail_id = o.order_id JOIN mall_prepay p ON p.prepay_id = "
                "d.prepay_id JOIN mall_paying_flow f ON f.order_id = o.order_id WHERE o.order_id = " +
                Q(order));
        const std::string txn = "T" + order;
        if (state.rfind("ORDER_WAIT_SHIP|", 0) == 0) {
            ++paidWon;
            // Paid: the units stay booked and the code use stays spent. The notified time of
            // 12:00:00 is stored eight hours earlier, as 04:00:00.
            EXPECT_EQ(state, "ORDER_WAIT_SHIP|" + txn + "|2023-05-01 04:00:00|COMPLETED|1|" + txn);
            EXPECT_EQ(Rows("mall_stockchange_log", "order_id = " + Q(order)), 1);
            EXPECT_EQ(Pool(1), kPoolStart);
            EXPECT_EQ(Rows("mall_benefit_code_order_logs", "order_id = " + Q(order)), 1);
            EXPECT_EQ(PublishNum("P1"), 5);
        } else {
            ++closedWon;
            // Closed: the order has neither transaction nor paid time, but the paying flow keeps
            // the transaction id under status 2, so the late payment can still be found.
            EXPECT_EQ(state, "ORDER_CLOSED||-|CLOSED|2|" + txn);
            EXPECT_EQ(Rows("mall_stockchange_log", "order_id = " + Q(order)), 0);
            EXPECT_EQ(Pool(1), kPoolStart + 2);
            EXPECT_EQ(Rows("mall_benefit_code_order_logs", "order_id = " + Q(order)), 0);
            EXPECT_EQ(PublishNum("P1"), 6);
        }
        if (HasFailure()) break;
    }
    // How the rounds split depends on timing and cannot be asserted; it is printed to show whether
    // both outcomes were met.
    std::cout << "close racing payment: " << paidWon << " paid, " << closedWon << " closed\n";
}

// A run cut by the database: claims that went through while the closes (and the claims' set
// back) failed, or closes that went through while the stock returns failed. Later runs close
// every order left waiting and return every unit still held, once, also two runs at once.
TEST_F(CloseOrders, WhatAFailedRunLeftIsRepairedOnceByTheNextRuns) {
    enum Fault { kClosesAndSetBack, kReturns };
    for (Fault fault : {kClosesAndSetBack, kReturns}) {
        SCOPED_TRACE(fault == kReturns ? "returns fail" : "closes and set back fail");
        SetUp();
        DuePrepays(1, 18, clock_.Now());
        if (fault == kReturns) {
            stockLog_->failReads = true;
        } else {
            // Two faults together: the closes fail for lack of the outbox table, and the claimed
            // prepays cannot be set back. They stay "CLOSED" over orders still waiting, which a
            // read of due prepays no longer finds.
            prepays_->failSetBack = true;
            db_->Exec("RENAME TABLE mall_order_flow_outbox TO mall_order_flow_outbox_away");
        }
        Run();
        if (fault == kClosesAndSetBack)
            db_->Exec("RENAME TABLE mall_order_flow_outbox_away TO mall_order_flow_outbox");
        // The faults are lifted before the checks, so the runs below meet a healthy database.
        prepays_->Reset();
        stockLog_->failReads = false;
        // What the fault left: every prepay claimed, its orders waiting or its units held.
        EXPECT_EQ(Rows("mall_prepay", "status = 'CLOSED'"), 18);
        // With failing returns the orders are closed and the nine code uses given back, while the
        // units stay booked; with failing closes nothing went further than the claims.
        EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), fault == kReturns ? 18 : 0);
        EXPECT_EQ(Rows("mall_stockchange_log"), 18);
        EXPECT_EQ(Pool(1), kPoolStart);
        EXPECT_EQ(PublishNum("P1"), fault == kReturns ? 5 + 9 : 5);

        // Within the minute the failed run may still be at work: left alone.
        Run();
        EXPECT_EQ(Rows("mall_stockchange_log"), 18);

        // A minute on the manual clock brings the leftovers within reach of the repair. Two bodies
        // then compete for them, so a repair done twice would show in the totals.
        clock_.Advance(60);
        TwoBodiesAtOnce();
        EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 18);
        EXPECT_EQ(Rows("mall_stockchange_log"), 0);
        EXPECT_EQ(Pool(1), kPoolStart + 18 * 2);
        EXPECT_EQ(PublishNum("P1"), 5 + 9);
        EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 0);
        // One message per order, whether the first run or the repair closed it; a second entry
        // would mean it was closed twice.
        for (const auto& [id, statuses] : Flows())
            EXPECT_EQ(statuses, (std::vector<std::string>{"ORDER_CLOSED"})) << id;
        ExpectStockIdentity(1);

        // With everything repaired, a further run must find nothing more to give back.
        Run();
        EXPECT_EQ(Pool(1), kPoolStart + 18 * 2);
        EXPECT_EQ(PublishNum("P1"), 5 + 9);
        if (HasFailure()) return;
    }
}

// A run cut by the database after its closes: the stock returns and the promotion give-backs
// failed, or the give-backs alone. The run says so instead of "Completed"; the next run gives
// back every use (and every unit) once, also two runs at once.
TEST_F(CloseOrders, ARunCutAfterItsClosesLeavesNoUseKeptAfterTheNextRun) {
    enum Fault { kReturnsAndGiveBacks, kGiveBacks };
    for (Fault fault : {kReturnsAndGiveBacks, kGiveBacks}) {
        SCOPED_TRACE(fault == kGiveBacks ? "give-backs fail" : "returns and give-backs fail");
        SetUp();
        // Here all 18 orders used the code, so 18 uses are at stake instead of nine.
        DuePrepays(1, 18, clock_.Now(), true);
        // Without the table of codes, just the give-backs fail. Without the log of uses they fail
        // as well, and the failing stock log on the next line stops the returns too.
        const char* away = fault == kGiveBacks ? "mall_benefit_code" : "mall_benefit_code_order_logs";
        stockLog_->failReads = fault == kReturnsAndGiveBacks;
        db_->Exec(std::string("RENAME TABLE ") + away + " TO " + away + "_away");
        Run();
        db_->Exec(std::string("RENAME TABLE ") + away + "_away TO " + away);
        stockLog_->failReads = false;
        EXPECT_EQ(Rows("mall_order", "status = 'ORDER_CLOSED'"), 18);
        EXPECT_EQ(Rows("mall_stockchange_log"), fault == kGiveBacks ? 0 : 18);
        // The logs of the uses survive the failure. They are what tells the later run which uses
        // are still to be given back.
        EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 18);
        EXPECT_EQ(PublishNum("P1"), 5);
        EXPECT_TRUE(Logged(kCompleted).empty());
        // The closes themselves worked, hence 18 closed and no failed prepay. The orders with
        // something still kept are counted separately, and "Completed" must not appear.
        auto failedLines = Logged("CloseTimeOutOrder=>Failed: closed 18 orders, gave back 0 promotion-code uses, 0 prepays failed and wait for the "
                                  "next run, 18 orders left for the repair");
        EXPECT_EQ(failedLines.size(), 1u) << SinceStart();

        clock_.Advance(60);
        logStart_ = logs_.Text().size();
        TwoBodiesAtOnce();
        EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 0);
        EXPECT_EQ(PublishNum("P1"), 5 + 18);
        EXPECT_EQ(Rows("mall_stockchange_log"), 0);
        EXPECT_EQ(Pool(1), kPoolStart + 18 * 2);
        // Two bodies share the repair and each may log its part, so the check is for at least one
        // line, not for an exact count.
        EXPECT_FALSE(Logged("CloseTimeOutOrder=>Repaired:").empty()) << SinceStart();
        ExpectStockIdentity(1);

        // The last run starts from a clean mark: nothing may be given back again and nothing
        // logged.
        logStart_ = logs_.Text().size();
        Run();
        EXPECT_EQ(PublishNum("P1"), 5 + 18);
        EXPECT_EQ(Pool(1), kPoolStart + 18 * 2);
        EXPECT_EQ(SinceStart(), "");
        if (HasFailure()) return;
    }
}

// A prepay of two shops completed by the paid order of one: the other shop's order, still
// waiting when the prepay's time is up, is closed and gives its units and promotion use back.
TEST_F(CloseOrders, AnOrderLeftWaitingUnderACompletedPrepayIsClosedOnceThePrepayEnded) {
    // The update completes the prepay, as the payment of A1 would, while B1 stays unpaid under it.
    // A search for "PREPAID" prepays alone would never come to B1.
    db_->Exec(PrepaySql("P1", 1, clock_.Now(),
                        {{"A1", 1, "ORDER_WAIT_SHIP", 1, "P1"}, {"B1", 2, "ORDER_WAIT_PAYMENT", 2, "P2"}}) +
              "UPDATE mall_prepay SET status = 'COMPLETED'");
    Run();
    // The prepay ends at this very second, and the repair waits a minute beyond that, so B1 is
    // still left alone.
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = 'B1'"), "ORDER_WAIT_PAYMENT");

    clock_.Advance(60);
    Run();
    // Closing B1 must not change the prepay, whose other order is paid.
    EXPECT_EQ(One("SELECT status FROM mall_prepay"), "COMPLETED");
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = 'A1'"), "ORDER_WAIT_SHIP");
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = 'B1'"), "ORDER_CLOSED");
    EXPECT_EQ(Rows("mall_stockchange_log", "order_id = 'A1'"), 1);  // sold: stays booked
    EXPECT_EQ(Pool(1), kPoolStart);
    EXPECT_EQ(Pool(2), kPoolStart + 2);
    EXPECT_EQ(PublishNum("P1"), 5);
    EXPECT_EQ(PublishNum("P2"), 6);
    // Comparing the whole map also shows that A1 got no message at all.
    EXPECT_EQ(Flows(), (std::map<std::string, std::vector<std::string>>{{"B1", {"ORDER_CLOSED"}}}));
    // Shop 1 placed one unit and still has it booked: 100 + 1 = 100 + 1. Shop 2 placed two and got
    // both back: 102 + 0 = 100 + 2.
    ExpectStockIdentity(1);
    ExpectStockIdentity(2);

    Run();
    EXPECT_EQ(Pool(2), kPoolStart + 2);
    EXPECT_EQ(PublishNum("P2"), 6);
}

}  // namespace
}  // namespace closeorders_closeorders_test
