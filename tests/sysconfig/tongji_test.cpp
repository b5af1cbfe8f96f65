#include "app/controller/adminController/tongji.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "app/service/redisservice/lease.h"
#include "internal/cron/cron.h"
#include "tests/support/log_capture.h"
#include "tests/sysconfig/sysconfig_env.h"
#include "utility/datetime.h"
#include "utility/record/record_json.h"

namespace sysconfig_tongji_test {
namespace {

using adminController::tongji;
using sysconfigtest::Call;
using sysconfigtest::Json;

constexpr int64_t kHour = 3600, kDay = 86400;
constexpr int64_t kShop = 22, kOther = 23, kEmpty = 21;

struct Order {
    int64_t shop;
    int64_t member;
    const char* status;
    const char* payment;
    int64_t ago;  // seconds before now (whole days apart, so that days never coincide)
};

class Tongji : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sysconfigtest::Start();
        now_ = utility::DateTime::Now();
        Clear();
        const std::vector<Order> orders = {
            {kShop, 1, "ORDER_PAID", "0.10", kDay},       // yesterday
            {kShop, 1, "ORDER_COMPLETED", "0.20", kDay},  // yesterday
            {kShop, 2, "ORDER_CLOSED", "10.10", kDay},    // yesterday, unpaid
            {kShop, 2, "ORDER_WAIT_SHIP", "1.01", 29 * kDay + 23 * kHour},
            {kShop, 3, "ORDER_WAIT_PAYMENT", "2.50", 2 * kDay},
            {kShop, 3, "ORDER_WAIT_RECEIPT", "3.30", 3 * kDay},
            {kShop, 4, "ORDER_REFUNDED", "4.00", 8 * kDay},
            {kShop, 99, "ORDER_PAID", "50.00", 31 * kDay},  // member 99 has no member row
            {kOther, 1, "ORDER_PAID", "7.77", 0},
        };
        std::string sql;
        int n = 0;
        for (const auto& o : orders) {
            std::string at = utility::DateTime{now_.unix - o.ago}.Format();
            sql +=
                "INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) VALUES "
                "('tj" +
                std::to_string(++n) + "', " + std::to_string(o.shop) + ", " + std::to_string(o.member) +
                ", '" + o.status + "', " + o.payment + ", '" + at + "');";
        }
        for (int m = 1; m <= 4; ++m)
            sql += "INSERT INTO mall_members (member_id, nick, email) VALUES (" + std::to_string(m) + ", 'nick" +
                   std::to_string(m) + "', 'm" + std::to_string(m) + "@example.com');";
        // Twelve goods of the shop selling 1..12, two of them titled alike; one of another shop.
        for (int g = 1; g <= 12; ++g)
            sql += "INSERT INTO mall_goods (shop_id, title, sales_num, on_shelves) VALUES (22, '" +
                   std::string(g == 11 ? "g12" : "g" + std::to_string(g)) + "', " + std::to_string(g) + ", " +
                   (g % 3 == 0 ? "2" : "1") + ");";
        sql += "INSERT INTO mall_goods (shop_id, title, sales_num) VALUES (23, 'other', 500);";
        sql += "INSERT INTO mall_shop_member (shop_id, member_id) VALUES (22, 1), (22, 2), (23, 1);";
        sysconfigtest::Db().Exec(sql);
    }
    static void TearDownTestSuite() { Clear(); }
    static void Clear() {
        sysconfigtest::Db().Exec(
            "DELETE FROM mall_order; DELETE FROM mall_members; DELETE FROM mall_goods; DELETE FROM "
            "mall_shop_member; DELETE FROM mall_tongji_day; DELETE FROM mall_tongji_member; DELETE FROM "
            "mall_tongji_shop; DELETE FROM mall_tongji_stale");
    }
    static std::string Day(int64_t ago) { return utility::DateTime{now_.unix - ago}.FormatDate(); }
    template <class T>
    static Json J(const T& v) {
        return Json::parse(rec::ToJson(v).dump());
    }

    // The kept figures as they stand: how far those of each shop reach, the days, the customers, the
    // number of marks.
    static std::string KeptTables() {
        return sysconfigtest::QueryOne(
            "SELECT CONCAT_WS(' | ', (SELECT GROUP_CONCAT(shop_id, ' ', done_day ORDER BY shop_id) FROM mall_tongji_shop),"
            " (SELECT GROUP_CONCAT(shop_id, day, orders, paid_orders, unpaid_orders, wait_pay, wait_ship, wait_receipt,"
            " refunded, payment, paid_payment ORDER BY shop_id, day) FROM mall_tongji_day),"
            " (SELECT GROUP_CONCAT(shop_id, member_id, total ORDER BY shop_id, member_id) FROM mall_tongji_member),"
            " (SELECT COUNT(*) FROM mall_tongji_stale))");
    }

    static void DropKept() {
        sysconfigtest::Db().Exec(
            "DELETE FROM mall_tongji_day; DELETE FROM mall_tongji_member; DELETE FROM mall_tongji_shop;"
            " DELETE FROM mall_tongji_stale");
    }

    // Every figure of the shop that reads the kept days.
    Json Figures() {
        Json all = J(tongji::RealTimeAt(ctx_, kShop, now_));
        all["data"] = J(tongji::OrderDataAt(ctx_, kShop, now_));
        all["money"] = J(tongji::OrderMoneyAt(ctx_, kShop, now_));
        all["buy"] = J(tongji::UserBuyOf(ctx_, kShop, now_));
        return all;
    }

    static inline utility::DateTime now_;
    model::Context ctx_ = model::Context::Background();
};

TEST_F(Tongji, EmptyShopHasEveryDayAtZero) {
    auto data = tongji::OrderDataAt(ctx_, kEmpty, now_);
    EXPECT_EQ(data.OrderDataList.size(), 30u);
    EXPECT_EQ(data.OrderDataOtherList.size(), 30u);
    EXPECT_EQ(data.OrderDataList.begin()->first, Day(29 * kDay));
    EXPECT_EQ(data.OrderDataList.rbegin()->first, Day(0));
    for (const auto& [day, n] : data.OrderDataList) EXPECT_EQ(n, 0) << day;
    auto money = tongji::OrderMoneyAt(ctx_, kEmpty, now_);
    EXPECT_EQ(money.OrderMoneyList.size(), 7u);
    EXPECT_EQ(money.OrderMoneyTodayList.size(), 7u);
    for (const auto& [day, v] : money.OrderMoneyList) EXPECT_EQ(v, 0) << day;
    EXPECT_TRUE(tongji::GoodsSalesOf(ctx_, kEmpty).GoodsSalesList.empty());
    EXPECT_TRUE(tongji::UserBuyOf(ctx_, kEmpty, now_).UserBuyList.empty());
}

TEST_F(Tongji, DailySeriesCountTheirDaysAndSumMoneyToTheCent) {
    auto data = tongji::OrderDataAt(ctx_, kShop, now_);
    std::map<std::string, int64_t> paid, unpaid;
    paid[Day(kDay)] += 2;
    paid[Day(29 * kDay + 23 * kHour)] += 1;
    paid[Day(3 * kDay)] += 1;
    unpaid[Day(kDay)] += 1;
    unpaid[Day(2 * kDay)] += 1;
    for (const auto& [day, n] : data.OrderDataList) EXPECT_EQ(n, paid[day]) << day;
    for (const auto& [day, n] : data.OrderDataOtherList) EXPECT_EQ(n, unpaid[day]) << day;
    EXPECT_FALSE(data.OrderDataList.contains(Day(31 * kDay)));
    EXPECT_GE(data.OrderDataList.size(), 30u);

    // Closed orders count in all money, not in paid money; sums are exact decimals.
    Json money = J(tongji::OrderMoneyAt(ctx_, kShop, now_));
    EXPECT_EQ(money["order_money_list"].size(), 7u);
    EXPECT_EQ(money["order_money_list"][Day(kDay)].dump(), "10.4");
    EXPECT_EQ(money["order_money_today_list"][Day(kDay)].dump(), "0.3");
    EXPECT_EQ(money["order_money_list"][Day(2 * kDay)].dump(), "2.5");
    EXPECT_EQ(money["order_money_today_list"][Day(2 * kDay)], 0);
    EXPECT_EQ(money["order_money_today_list"][Day(3 * kDay)].dump(), "3.3");
    EXPECT_FALSE(money["order_money_list"].contains(Day(8 * kDay)));
}

TEST_F(Tongji, CountsSumsAndTopTens) {
    const std::string month = now_.FormatDate().substr(0, 8) + "01";
    int64_t monthCount = 0;
    for (int64_t ago : {kDay, kDay, kDay, 29 * kDay + 23 * kHour, 2 * kDay, 3 * kDay, 8 * kDay, 31 * kDay})
        if (utility::DateTime{now_.unix - ago}.Format() > month) ++monthCount;
    auto rt = tongji::RealTimeAt(ctx_, kShop, now_);
    EXPECT_EQ(rt.OrderTotal, 8);
    EXPECT_EQ(rt.OrderMonthTotal, monthCount);
    EXPECT_EQ(rt.OrderWaitPayTotal, 1);
    EXPECT_EQ(rt.OrderWaitSendTotal, 1);
    EXPECT_EQ(rt.OrderWaitReceiveTotal, 1);
    EXPECT_EQ(rt.OrderRefundTotal, 1);
    EXPECT_EQ(rt.MemberTotal, 2);
    EXPECT_EQ(J(rt)["pay_total"].dump(), "54.61");  // 0.10 + 0.20 + 1.01 + 3.30 + 50.00

    auto goods = tongji::GoodsNumOf(ctx_, kShop);
    EXPECT_EQ(goods.ItemTotal, 12);
    EXPECT_EQ(goods.ItemOnSaleTotal, 8);
    EXPECT_EQ(goods.ItemOffSaleTotal, 4);

    // Sales 12..3: "g12" sold 12 and 11 and keeps the later row's number.
    auto sales = tongji::GoodsSalesOf(ctx_, kShop).GoodsSalesList;
    EXPECT_EQ(sales.size(), 9u);
    EXPECT_EQ(sales["g12"], 11);
    EXPECT_EQ(sales["g3"], 3);
    EXPECT_FALSE(sales.contains("g2"));
    EXPECT_FALSE(sales.contains("other"));

    // All orders of the member in the shop, whatever the state; member 99 has no row.
    Json buy = J(tongji::UserBuyOf(ctx_, kShop, now_));
    EXPECT_EQ(buy["user_buy_list"], Json::parse(R"({"nick1":0.3,"nick2":11.11,"nick3":5.8,"nick4":4.0})"));
}

TEST_F(Tongji, EndpointsUseTheCallersShopOnly) {
    const std::string merchant = sysconfigtest::Token(5, kShop, 2);
    const std::string admin = sysconfigtest::Token(6, kOther, 1);
    Json mine = Call("POST", "/probe/tongji/order-money", merchant, "{}");
    ASSERT_EQ(mine["code"], 0) << mine;
    EXPECT_EQ(mine["data"]["order_money_list"][Day(kDay)].dump(), "10.4");
    Json asked = Call("POST", "/probe/tongji/order-money", merchant, R"({"shop_id":23})");
    EXPECT_EQ(asked["data"], mine["data"]);
    Json theirs = Call("POST", "/admin/tongji/order-money", admin, R"({"shop_id":22})");
    EXPECT_EQ(theirs["data"]["order_money_list"][Day(0)].dump(), "7.77");
    EXPECT_EQ(theirs["data"]["order_money_list"][Day(kDay)], 0);

    for (const char* path :
         {"real-time-data", "goods-num", "order-data", "order-money", "goods-sales", "user-buy"}) {
        Json r = Call("POST", std::string("/admin/tongji/") + path, admin, "{}");
        EXPECT_EQ(r["code"], 0) << path << r;
    }
    EXPECT_EQ(Call("POST", "/admin/tongji/real-time-data", admin)["data"]["order_total"], 1);
    EXPECT_EQ(Call("POST", "/probe/tongji/user-buy", merchant)["data"]["user_buy_list"]["nick2"].dump(),
              "11.11");

    Json noShop = Call("POST", "/admin/tongji/real-time-data", sysconfigtest::Token(7, 0, 1));
    EXPECT_EQ(noShop["code"], 61);
}

// The endpoints answer kept figures: within their life those of their computation, once it has
// passed the figures computed afresh, as the orders of the shop then stand (placed, paid,
// refunded, closed).
TEST_F(Tongji, KeptFiguresAnswerTheirComputationUntilTheyAge) {
    constexpr int64_t kShop31 = 31;
    const int64_t life = tongji::KeptSeconds();
    ASSERT_GT(life, 1);
    auto& db = sysconfigtest::Db();
    utility::DateTime at{now_.unix};
    auto fresh = [&] { return J(tongji::RealTimeAt(ctx_, kShop31, at)); };
    auto kept = [&] { return J(tongji::RealTimeKept(ctx_, kShop31, at)); };
    const std::string day = utility::DateTime{now_.unix - kHour}.Format();
    const std::vector<std::string> changes = {
        "INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) VALUES "
        "('k1', 31, 1, 'ORDER_WAIT_PAYMENT', 12.34, '" + day + "')",
        "UPDATE mall_order SET status = 'ORDER_WAIT_SHIP' WHERE order_id = 'k1'",
        "UPDATE mall_order SET status = 'ORDER_REFUNDED' WHERE order_id = 'k1'",
        "INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) VALUES "
        "('k2', 31, 2, 'ORDER_PAID', 1.10, '" + day + "')",
        "UPDATE mall_order SET status = 'ORDER_CLOSED' WHERE order_id = 'k2'",
    };
    Json before = kept();
    EXPECT_EQ(before, fresh());
    for (const auto& change : changes) {
        db.Exec(change);
        at.unix += 1;
        EXPECT_EQ(kept(), before) << change;  // within the life: as computed
        at.unix += life;
        Json now = kept();
        EXPECT_EQ(now, fresh()) << change;
        EXPECT_NE(now, before) << change;
        before = now;
    }
    EXPECT_EQ(before["order_total"], 2);
    EXPECT_EQ(before["order_refund_total"], 1);
    EXPECT_EQ(before["pay_total"], 0);

    Json buyers = J(tongji::UserBuyKept(ctx_, kShop31, at));
    EXPECT_EQ(buyers, J(tongji::UserBuyOf(ctx_, kShop31, at)));
    db.Exec("UPDATE mall_order SET payment = 99 WHERE order_id = 'k2'");
    EXPECT_EQ(J(tongji::UserBuyKept(ctx_, kShop31, at)), buyers);
    at.unix += life;
    EXPECT_EQ(J(tongji::UserBuyKept(ctx_, kShop31, at))["user_buy_list"]["nick2"], 99);
    db.Exec("DELETE FROM mall_order WHERE shop_id = 31");
}

// The figures of the kept days equal those counted straight from the orders, also after old
// orders are placed late, change state, payment or customer, or go.
TEST_F(Tongji, KeptDaysFollowTheChangesOfOldOrders) {
    auto& db = sysconfigtest::Db();
    // Counted once: kept days then hold everything before yesterday.
    Json before = Figures();
    EXPECT_EQ(before, Figures());
    const std::string old = utility::DateTime{now_.unix - 3 * kDay}.Format();
    // Each change and a figure it moves.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) VALUES "
         "('late', 22, 4, 'ORDER_WAIT_SHIP', 20.00, '" + old + "')", "order_wait_send_total"},
        {"UPDATE mall_order SET status = 'ORDER_REFUNDED' WHERE order_id = 'late'", "order_refund_total"},
        {"UPDATE mall_order SET payment = 30.05 WHERE order_id = 'tj6'", "pay_total"},
        {"UPDATE mall_order SET member_id = 1 WHERE order_id = 'tj4'", "buy"},
        {"DELETE FROM mall_order WHERE order_id IN ('tj3', 'late')", "order_total"},
    };
    for (const auto& [change, key] : changes) {
        db.Exec(change);
        Json now = Figures();
        EXPECT_NE(now[key], before[key]) << change;
        // Kept figures dropped: everything counted again from the orders.
        DropKept();
        EXPECT_EQ(Figures(), now) << change;
        before = now;
    }
    EXPECT_EQ(before["order_total"], 7);
    EXPECT_EQ(before["pay_total"].dump(), "81.36");  // 54.61 - 3.30 + 30.05
    EXPECT_EQ(before["buy"]["user_buy_list"], Json::parse(R"({"nick1":1.31,"nick3":32.55,"nick4":4.0})"));
}

// The page asks for its figures at once: the first requests of a shop bring its kept days up
// to date side by side, each without failing.
TEST_F(Tongji, FirstRequestsOfAShopAtOnceAllSucceed) {
    constexpr int64_t kFresh = 24;
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (auto& failure : failures)
        threads.emplace_back([&failure] {
            model::Context ctx = model::Context::Background();
            try {
                tongji::KeepDays(ctx, kFresh, now_);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    sysconfigtest::Db().Exec("DELETE FROM mall_tongji_shop WHERE shop_id = 24");
}

// The scheduled job fills the shops never counted and counts the marked days again, so that the
// requests after it have nothing to count, and they answer as a full recount would.
TEST_F(Tongji, TheJobKeepsEveryShopAheadOfTheRequests) {
    const std::string reach = Day(kDay);
    DropKept();
    for (int run = 0; run < 2; ++run) {
        model::Context ctx = model::Context::Background();
        // At the suite's time, as the figures are read (the job's own clock may be a day on).
        cron::KeepTongjiDays(redisservice::NewRedisService, ctx,
                             [](model::Context& x, int64_t shop) { tongji::KeepDays(x, shop, now_); });
        const std::string kept = KeptTables();
        EXPECT_EQ(kept.substr(0, kept.find(" | ")), "22 " + reach + ",23 " + reach) << run;
        EXPECT_EQ(kept.substr(kept.rfind(" | ")), " | 0") << run;  // no marks left
        Json answered = Figures();
        EXPECT_EQ(KeptTables(), kept) << run;  // the requests counted nothing
        DropKept();
        EXPECT_EQ(Figures(), answered) << run;
        if (run == 0) {
            // Changes of old orders: a receipt, a closing; each marks its day.
            sysconfigtest::Db().Exec("UPDATE mall_order SET status = 'ORDER_COMPLETED' WHERE order_id = 'tj6';"
                                     " UPDATE mall_order SET status = 'ORDER_CLOSED' WHERE order_id = 'tj5'");
            EXPECT_EQ(sysconfigtest::QueryOne("SELECT COUNT(*) FROM mall_tongji_stale"), "2");
        }
    }
}

// A shop whose count fails is logged and the shops after it are still counted; a stop of the
// process ends the run before the next shop; a run that finds another under way is skipped.
TEST_F(Tongji, TheJobGoesOnPastAFailedShopStopsWithTheProcessAndRunsOnce) {
    const std::string reach = Day(kDay);
    struct Case {
        const char* name;
        int64_t failing;  // the shop whose count throws
        bool stop;        // its failure is the process stopping
        bool underWay;    // another run holds the run lock
        const char* kept;
        const char* logged;
    } cases[] = {
        {"a failing shop", kShop, false, false, "23", "KeepTongjiDaysError:shop 22: the count failed"},
        {"a stop", kShop, true, false, "", "KeepTongjiDays: stopped with the process: the count failed"},
        {"a run under way", 0, false, true, "", ""},
    };
    for (const auto& c : cases) {
        DropKept();
        model::Context ctx = model::Context::Background();
        ctx.Cancel = std::make_shared<std::atomic<bool>>(false);
        std::optional<redisservice::Lease> other;
        if (c.underWay) other.emplace(redisservice::NewRedisService(), cron::kTongjiRunLock, 30);
        int counted = 0;
        testsupport::LogCapture log;
        log.Attach();
        cron::KeepTongjiDays(redisservice::NewRedisService, ctx, [&](model::Context& x, int64_t shop) {
            ++counted;
            if (shop == c.failing) {
                if (c.stop) ctx.Cancel->store(true);
                throw std::runtime_error("the count failed");
            }
            tongji::KeepDays(x, shop, now_);
        });
        const std::string logged = log.Text();
        log.Detach();
        std::string want;
        if (*c.kept) want = std::string(c.kept) + " " + reach;
        EXPECT_EQ(sysconfigtest::QueryOne("SELECT COALESCE(GROUP_CONCAT(shop_id, ' ', done_day ORDER BY shop_id), '')"
                                          " FROM mall_tongji_shop"),
                  want)
            << c.name;
        EXPECT_EQ(counted, c.underWay ? 0 : c.stop ? 1 : 2) << c.name;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
    }
    DropKept();
}

}  // namespace
}  // namespace sysconfig_tongji_test
