// The console's orders of shops A and B: the list and its condition builder, manual shipping,
// the push to the sourcing platform (a recording double) and its log, the insurance log, one
// item, the waybills and the after-sale application; the waybill service and the member's order
// in the payment currency. Real database, Redis and Redis-streams queue.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/logic/admin/order/order.h"
#include "app/logic/admin/waybillexp/waybillexp.h"
#include "app/logic/mall/order/order.h"
#include "app/model/context.h"
#include "app/service/admin/order.h"
#include "app/service/admin/waybillexp.h"
#include "app/service/mall/order.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Drives the console's order endpoints over rows of two shops and compares each reply with what
// the database and the order_flow stream hold afterwards. The ConsoleOrders fixture empties its
// tables and the stream around every test, and its helpers write orders, items and payment details
// straight by SQL, so a test picks the exact starting state. Requests go through Admin, which acts
// for one shop, and shop B's rows are there to show what shop A must not see or change. The push
// test swaps the registered order service for RecordingOrders, and TearDown puts a real one back.
constexpr const char* kOrderConsoleClean =
    "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay_details;"
    "DELETE FROM mall_push_order_logs; DELETE FROM mall_order_insured; DELETE FROM "
    "mall_order_waybill_express;"
    "DELETE FROM mall_order_flow_outbox;";

// The storefront's orders with a push that records its calls and answers what the test says.
struct RecordingOrders : logic::mall::sOrder {
    // Held for the whole of PushOrder, so overlapping calls append to pushed one at a time.
    std::mutex mux;
    std::vector<std::string> pushed;
    // Read after the call is recorded, so a refused push still appears in pushed.
    bool fail = false;
    // Answers with a new order that carries just the id and a status of its own. The mall_order
    // row is neither read nor changed.
    dao::Order PushOrder(model::Context&, const std::string& orderId) override {
        std::lock_guard lock(mux);
        pushed.push_back(orderId);
        if (fail) throw std::runtime_error("sourcing platform refused the order");
        dao::Order o;
        o.MallOrder.OrderId = orderId;
        o.MallOrder.Status = "PUSHED";
        return o;
    }
};

class ConsoleOrders : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(kOrderConsoleClean);
        // Tests count the messages in this stream exactly, so leftovers from an earlier test would
        // break them.
        ClearStream("order_flow");
    }
    // Runs also after a failed ASSERT. The registered service outlives the test object, so without
    // this step later tests would go on talking to the double.
    void TearDown() override {
        service::mall::RegisterOrder(std::make_shared<logic::mall::sOrder>());
        db_->Exec(kOrderConsoleClean);
        ClearStream("order_flow");
    }

    // The post fee is fixed at 10, a figure the currency test relies on. No ship time or shipment
    // number is given, so those columns keep their defaults until a shipment fills them.
    static void AddOrder(const std::string& id, int64_t shop, const std::string& status, int64_t member = 7,
                         const std::string& created = "2026-01-01 10:00:00",
                         const std::string& currency = "CNY") {
        db_->Exec(
            "INSERT INTO mall_order (order_id, shop_id, member_id, status, currency, create_time, post_fee) "
            "VALUES ('" +
            id + "', " + std::to_string(shop) + ", " + std::to_string(member) + ", '" + status + "', '" +
            currency + "', '" + created + "', 10)");
    }
    // The amounts agree with each other: 2 pieces at 19.99 make the total of 39.98.
    static void AddItem(const std::string& order, int64_t shop, int64_t good, int64_t sku) {
        db_->Exec(
            "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, discount, "
            "total_payment, tax_fee) VALUES ('" +
            order + "', " + std::to_string(shop) + ", " + std::to_string(good) + ", " + std::to_string(sku) +
            ", 2, 19.99, 1.99, 39.98, 0.5)");
    }
    // The order id serves as detail_id, which ties the payment detail to its order. Rate and
    // amount are strings so that they enter the SQL with exactly the digits given.
    static void AddDetail(const std::string& order, const std::string& quote, const std::string& trans,
                          const std::string& rate, const std::string& amount) {
        db_->Exec(
            "INSERT INTO mall_prepay_details (prepay_id, detail_id, quote_currency, trans_currency, "
            "exchange_rate, trans_amount) VALUES ('p-" +
            order + "', '" + order + "', '" + quote + "', '" + trans + "', " + rate + ", " + amount + ")");
    }
    static std::string Status(const std::string& order) {
        return One("SELECT status FROM mall_order WHERE order_id = '" + order + "'");
    }
    // Counts the order's rows under every shop, so a 0 after a refused shipment also rules out a
    // row stored for the wrong shop.
    static int64_t Waybills(const std::string& order) {
        return std::stoll(
            One("SELECT COUNT(*) FROM mall_order_waybill_express WHERE order_id = '" + order + "'"));
    }
    // The carrier is fixed to SF. The update flag decides whether the order row moves on or the
    // waybill alone is stored.
    static Json Ship(int64_t shop, const std::string& order, const std::string& number, bool update) {
        return Admin(
            shop, "/admin/order/ship",
            {{"order_id", order}, {"logistics_name", "SF"}, {"shipment_id", number}, {"is_update", update}});
    }
    // The order ids of a list reply, in order.
    static std::vector<std::string> Ids(const Json& reply) {
        // An empty list gives an empty vector, which the paging test takes as the end of the
        // pages.
        std::vector<std::string> out;
        for (const auto& o : reply["data"]["list"]) out.push_back(o["order_id"].get<std::string>());
        return out;
    }

    model::Context ctx = model::Context::Background();
};

TEST_F(ConsoleOrders, ListFiltersWithinTheShopNewestFirst) {
    AddOrder("A-100", kShopA, "ORDER_WAIT_SHIP", 12, "2026-01-01 10:00:00");
    AddOrder("A-200", kShopA, "ORDER_WAIT_RECEIPT", 13, "2026-01-02 10:00:00");
    AddOrder("A-301", kShopA, "ORDER_COMPLETED", 12, "2026-01-03 10:00:00", "EUR");  // imported: no detail
    // The newest order of all, with member 12 like two of shop A's. If the shop condition were
    // lost, it would head the unfiltered list and appear under the member filter.
    AddOrder("B-100", kShopB, "ORDER_WAIT_SHIP", 12, "2026-01-04 10:00:00");
    AddItem("A-100", kShopA, 5, 50);
    AddItem("A-100", kShopA, 6, 60);
    AddItem("A-200", kShopA, 5, 50);
    AddDetail("A-100", "USD", "JPY", "150", "1500.5");
    AddDetail("A-200", "USD", "JPY", "150", "300");
    AddDetail("B-100", "USD", "JPY", "150", "300");

    // One "a" and ten more make eleven values. They are all equal, so the limit counts the
    // entries, not the distinct ones.
    std::string eleven = "a";
    for (int i = 0; i < 10; ++i) eleven += ",a";
    struct Case {
        const char* what;
        Json conditions;
        std::vector<std::string> ids;  // expected on success
        std::string error;             // expected code-1 text
    };
    // Builds a list of one condition. The value is sent as text even for integers and times; the
    // server checks it against the type of the field.
    auto cond = [](const char* f, const char* op, const std::string& v) {
        return Json::array({{{"field", f}, {"operator", op}, {"value", v}}});
    };
    // An integer field refuses "in" altogether, because "12,13" is read as a single value that is
    // not an integer. The like operators are named for the side of the wildcard: llike "00" finds
    // ids ending in 00, so A-301 stays out, and rlike "A-3" finds ids starting with it.
    const std::vector<Case> cases = {
        {"none", Json::array(), {"A-301", "A-200", "A-100"}, ""},
        {"member eq", cond("member_id", "eq", "12"), {"A-301", "A-100"}, ""},
        {"member not integer", cond("member_id", "eq", "12a"), {}, "member_id字段条件值须为整数"},
        {"in two", cond("status", "in", "ORDER_WAIT_SHIP,ORDER_WAIT_RECEIPT"), {"A-200", "A-100"}, ""},
        {"in eleven", cond("status", "in", eleven), {}, "status字段条件值过多,拒绝此查询"},
        {"in one", cond("status", "in", "ORDER_WAIT_SHIP"), {}, "status字段条件值唯一,请合理选择条件符"},
        {"integer in", cond("member_id", "in", "12,13"), {}, "member_id字段条件值须为整数"},
        {"not a field", cond("user_note", "eq", "x"), {}, "user_note字段不可作为查询条件，可查询的字段：order_id, status, pay_way_id, shop_id, member_id, "
         "create_time"},
        {"operator", cond("order_id", "xx", "A"), {}, "条件符不支持:xx"},
        {"suffix", cond("order_id", "llike", "00"), {"A-200", "A-100"}, ""},
        {"prefix", cond("order_id", "rlike", "A-3"), {"A-301"}, ""},
        {"gte time", cond("create_time", "gte", "2026-01-02 00:00:00"), {"A-301", "A-200"}, ""},
        {"another shop only narrows", cond("shop_id", "eq", std::to_string(kShopB)), {}, ""},
        {"nothing matches", cond("member_id", "eq", "99"), {}, ""},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/order/list", {{"conditions", c.conditions}});
        // A non-empty error text marks a case that must be refused; its ids are not looked at.
        if (!c.error.empty()) {
            EXPECT_EQ(r["code"], 1) << c.what;
            EXPECT_EQ(r["message"], c.error) << c.what;
            continue;
        }
        ASSERT_EQ(r["code"], 0) << c.what << " " << r.dump();
        EXPECT_EQ(Ids(r), c.ids) << c.what;
        // Every expected result fits on the first page, so here the total equals the number of
        // ids.
        EXPECT_EQ(r["data"]["total_count"], c.ids.size()) << c.what;
        // No match must still give an array, not null.
        EXPECT_TRUE(r["data"]["list"].is_array()) << c.what;
    }

    Json page = Admin(kShopA, "/admin/order/list", {{"page", 501}});
    EXPECT_EQ(page["code"], 1);
    EXPECT_EQ(page["message"], "页码须在1到500之间");

    // The limit cuts the page to two orders while the total stays at three.
    Json r = Admin(kShopA, "/admin/order/list", {{"limit", 2}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["total_count"], 3);
    ASSERT_EQ(Ids(r), (std::vector<std::string>{"A-301", "A-200"}));
    // Without a payment detail the order's own currency is shown and the payment currency is
    // empty. The order_item key is absent, not an empty array, when an order has no items.
    const auto& imported = r["data"]["list"][0];
    EXPECT_EQ(imported["currency"], "EUR");
    EXPECT_EQ(imported["trans_currency"], "");
    EXPECT_FALSE(imported.contains("order_item"));
    // The order row itself says CNY, the default of AddOrder; the reply shows the quote currency
    // of the payment detail instead.
    const auto& paid = r["data"]["list"][1];
    EXPECT_EQ(paid["currency"], "USD");
    EXPECT_EQ(paid["trans_currency"], "JPY");
    EXPECT_EQ(paid["trans_amount"], 300);
    EXPECT_EQ(paid["order_item"].size(), 1u);
    // A-100 has two items yet appears once, with both items under it, so items do not multiply the
    // orders or shift the pages.
    Json second = Admin(kShopA, "/admin/order/list", {{"limit", 2}, {"page", 2}});
    ASSERT_EQ(Ids(second), (std::vector<std::string>{"A-100"}));
    EXPECT_EQ(second["data"]["list"][0]["order_item"].size(), 2u);
    EXPECT_EQ(second["data"]["list"][0]["trans_amount"], 1500.5);

    Json b = Admin(kShopB, "/admin/order/list", Json::object());
    EXPECT_EQ(Ids(b), (std::vector<std::string>{"B-100"}));
}

// Pages of every size read back the whole list once, in order: newest first, orders of one time
// by id, newest first; with a status condition likewise. The pages meet inside a run of orders of
// one time.
TEST_F(ConsoleOrders, PagesMeetWithoutGapOrRepeatAcrossOrdersOfOneTime) {
    // Orders 1, 2, 3, 4 and 6 share one time, which gives the order 7, 5, 6, 4, 3, 2, 1, 0. With a
    // limit of 3 the pages are 7 5 6, then 4 3 2, then 1 0, so both page breaks fall inside the
    // run and only the tie-break by id keeps them apart.
    const char* times[] = {"2026-01-01 10:00:00", "2026-01-02 10:00:00", "2026-01-02 10:00:00",
                           "2026-01-02 10:00:00", "2026-01-02 10:00:00", "2026-01-03 10:00:00",
                           "2026-01-02 10:00:00", "2026-01-04 10:00:00"};
    for (int i = 0; i < 8; ++i)
        AddOrder("A-" + std::to_string(i), kShopA, i % 2 ? "ORDER_WAIT_SHIP" : "ORDER_COMPLETED", 7, times[i]);
    // Falls into the same run of equal times but belongs to the other shop, so it must not turn up
    // on a page.
    AddOrder("B-0", kShopB, "ORDER_WAIT_SHIP", 7, "2026-01-02 10:00:00");
    struct Case {
        const char* what;
        Json conditions;
        // The same filter as conditions, written as SQL for the expected list. The two must be
        // changed together.
        std::string where;
    };
    const std::vector<Case> cases = {
        {"all", Json::array(), ""},
        {"one status",
         Json::array({{{"field", "status"}, {"operator", "eq"}, {"value", "ORDER_WAIT_SHIP"}}}),
         " AND status = 'ORDER_WAIT_SHIP'"},
    };
    for (const auto& c : cases) {
        const auto want = Column("SELECT order_id FROM mall_order WHERE shop_id = " + std::to_string(kShopA) +
                                 c.where + " ORDER BY create_time DESC, id DESC");
        for (int limit : {1, 2, 3, 5, 8}) {
            std::vector<std::string> got;
            // Eight orders at a limit of 1 need eight pages, and the ninth is the empty one that
            // ends the loop.
            for (int page = 1; page <= 9; ++page) {
                Json r = Admin(kShopA, "/admin/order/list",
                               {{"conditions", c.conditions}, {"page", page}, {"limit", limit}});
                ASSERT_EQ(r["code"], 0) << c.what << r.dump();
                auto ids = Ids(r);
                // A page past the end reports a total of 0, not the number of matching orders.
                if (ids.empty()) {
                    EXPECT_EQ(r["data"]["total_count"], 0) << c.what << " past the end";
                    break;
                }
                EXPECT_EQ(r["data"]["total_count"], want.size()) << c.what << " page " << page;
                got.insert(got.end(), ids.begin(), ids.end());
            }
            EXPECT_EQ(got, want) << c.what << " limit " << limit;
        }
    }
}

// With the lists' short-lived counts on, a total stays as counted for its filter while the pages
// show every order at once; another filter counts afresh, and a count that lapsed counts again.
TEST_F(ConsoleOrders, TotalOfAFilterIsKeptForItsShortLife) {
    // The checks in this test are all EXPECT, so a failed one does not skip the restore at the
    // end.
    const std::string before = serverYaml_;
    serverYaml_ += "  listCountTtl: 60\n";
    // The added setting takes effect through Configure, which is why the restore calls it again
    // too.
    Configure(kMainDomain);
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-01 10:00:00");
    AddOrder("A-2", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-02 10:00:00");
    auto list = [](int64_t shop, const Json& conditions) {
        return Admin(shop, "/admin/order/list", {{"conditions", conditions}});
    };
    const Json waiting = Json::array({{{"field", "status"}, {"operator", "eq"}, {"value", "ORDER_WAIT_SHIP"}}});
    EXPECT_EQ(list(kShopA, Json::array())["data"]["total_count"], 2);
    // Added after the first count was kept: the next reply still says 2 in total while its list
    // already shows three orders.
    AddOrder("A-3", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-03 10:00:00");
    Json again = list(kShopA, Json::array());
    EXPECT_EQ(again["data"]["total_count"], 2);
    EXPECT_EQ(Ids(again), (std::vector<std::string>{"A-3", "A-2", "A-1"}));
    EXPECT_EQ(list(kShopA, waiting)["data"]["total_count"], 3);  // another filter: counted now
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP", 7, "2026-01-03 10:00:00");
    EXPECT_EQ(list(kShopB, Json::array())["data"]["total_count"], 1);  // another shop's list: its own
    // A copy gone (lapsed, or never kept): counted again.
    testsupport::DropRedisKeys(prefix_ + "listcount:orders:");
    // The unfiltered total catches up with A-3 only now that the kept count is gone.
    EXPECT_EQ(list(kShopA, Json::array())["data"]["total_count"], 3);
    serverYaml_ = before;
    Configure(kMainDomain);
}

TEST_F(ConsoleOrders, ShipChecksShopAndStatusAndStoresOneWaybill) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("A-2", kShopA, "ORDER_WAIT_RECEIPT");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP");
    // Another shop's order and an order that does not exist give the same code, so the reply does
    // not reveal that B-1 exists. An order of the shop in the wrong status has a code of its own.
    const std::vector<std::pair<std::string, int64_t>> refused = {{"B-1", xerror::NO_DATA.Code()},
                                                                  {"none", xerror::NO_DATA.Code()},
                                                                  {"A-2", xerror::WRONG_ORDER_STATUS.Code()}};
    for (const auto& [id, code] : refused) {
        EXPECT_EQ(Ship(kShopA, id, "T1", true)["code"], code) << id;
        // The refusal comes before anything is stored, so no waybill is left behind.
        EXPECT_EQ(Waybills(id), 0) << id;
    }
    EXPECT_EQ(Status("B-1"), "ORDER_WAIT_SHIP");
    EXPECT_EQ(Status("A-2"), "ORDER_WAIT_RECEIPT");

    // Not updated: the row stays, the waybill is stored, the reply tells the row's status.
    Json r = Ship(kShopA, "A-1", "T1", false);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["status"], "ORDER_WAIT_SHIP");
    EXPECT_EQ(r["data"]["order_id"], "A-1");
    EXPECT_EQ(Status("A-1"), "ORDER_WAIT_SHIP");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order WHERE order_id = 'A-1' AND ship_time IS NULL AND "
                  "shipment_id = ''"),
              "1");
    // CONCAT yields NULL if one part is NULL, so this match also proves that each column was
    // filled. The console's waybill is stored as the main one, with empty data.
    EXPECT_EQ(One("SELECT CONCAT(shop_id, '|', shipping_corp, '|', is_main, '|', sort, '|', data) FROM "
                  "mall_order_waybill_express WHERE order_id = 'A-1'"),
              "101|SF|1|0|");
    // Repeating the same number succeeds and leaves the one row in place.
    EXPECT_EQ(Ship(kShopA, "A-1", "T1", false)["code"], 0);
    EXPECT_EQ(Waybills("A-1"), 1);

    // Updated: status, carrier, number and time; no order-flow message.
    r = Ship(kShopA, "A-1", "T2", true);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["status"], "ORDER_WAIT_RECEIPT");
    // Taken from the reply and compared with the stored row, so the check does not depend on the
    // clock.
    const std::string shipTime = r["data"]["ship_time"];
    EXPECT_EQ(
        One("SELECT CONCAT(status, '|', logistics_name, '|', shipment_id, '|', ship_time) FROM mall_order "
            "WHERE order_id = 'A-1'"),
        "ORDER_WAIT_RECEIPT|SF|T2|" + shipTime);
    // T2 is a new number, so it adds a row beside T1 instead of replacing it.
    EXPECT_EQ(Waybills("A-1"), 2);
    EXPECT_TRUE(Stream("order_flow").empty());
    // Once the order has moved on, a further shipment is refused and T3 leaves no waybill.
    EXPECT_EQ(Ship(kShopA, "A-1", "T3", true)["code"], xerror::WRONG_ORDER_STATUS.Code());
    EXPECT_EQ(Waybills("A-1"), 2);
}

TEST_F(ConsoleOrders, TenShipmentsOfOneNumberAtOnceStoreOneWaybill) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("A-2", kShopA, "ORDER_WAIT_SHIP");
    // Ten threads raise these counters, so they are atomic; the checks wait until every thread has
    // joined.
    std::atomic<int> ok{0}, updated{0}, wrongStatus{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] {
            if (Ship(kShopA, "A-1", "SAME", false)["code"] == 0) ++ok;
            // Five of the ten calls, those with an even i, ask for the update. One of them moves
            // the order, and calls that come after it find the wrong status.
            Json r = Ship(kShopA, "A-2", "OTHER", i % 2 == 0);
            // A call without the update reports ORDER_WAIT_SHIP when it succeeds, so this counts
            // just the calls that moved the order. More than one would mean that two callers both
            // saw it waiting.
            if (r["code"] == 0 && r["data"]["status"] == "ORDER_WAIT_RECEIPT") ++updated;
            if (r["code"] == xerror::WRONG_ORDER_STATUS.Code()) ++wrongStatus;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 10);
    EXPECT_EQ(Waybills("A-1"), 1);
    EXPECT_EQ(Waybills("A-2"), 1);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(Status("A-2"), "ORDER_WAIT_RECEIPT");
}

TEST_F(ConsoleOrders, PushGoesToTheSourcingPlatformForTheShopsOrdersOnly) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP");
    // The real push: a shop without an account at the sourcing platform sends nothing.
    db_->Exec("DELETE FROM mall_configs WHERE name = 'pushConfig'");
    // Comes before the double is registered, so that the real service answers.
    EXPECT_EQ(Admin(kShopA, "/admin/order/push", {{"order_id", "A-1"}})["code"], xerror::NO_DATA.Code());

    auto orders = std::make_shared<RecordingOrders>();
    service::mall::RegisterOrder(orders);
    EXPECT_EQ(Admin(kShopA, "/admin/order/push", {{"order_id", "B-1"}})["code"],
              xerror::ORDER_DOES_NOT_EXIST.Code());
    EXPECT_EQ(Admin(kShopA, "/admin/order/push", {{"order_id", "none"}})["code"],
              xerror::ORDER_DOES_NOT_EXIST.Code());
    // Shop and existence are checked before the service is called, so neither refused order
    // reached PushOrder.
    EXPECT_TRUE(orders->pushed.empty());
    Json r = Admin(kShopA, "/admin/order/push", {{"order_id", "A-1"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The pushed order sits one level deeper than usual, under data.data, and its status is the
    // one the double returned.
    EXPECT_EQ(r["data"]["data"]["status"], "PUSHED");
    orders->fail = true;
    r = Admin(kShopA, "/admin/order/push", {{"order_id", "A-1"}});
    // An exception that is not an xerror::Error becomes code 1, with its own text as the message.
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "sourcing platform refused the order");
    // The same order may be pushed again after a success; both calls are recorded, the failed one
    // included.
    EXPECT_EQ(orders->pushed, (std::vector<std::string>{"A-1", "A-1"}));
}

TEST_F(ConsoleOrders, LogsItemsAndWaybillsOfAnotherShopAreNotShown) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP");
    for (const char* id : {"A-1", "B-1"}) {
        // These log rows are written without a shop, so hiding B-1's log depends on the shop of
        // the order itself.
        db_->Exec(
            std::string("INSERT INTO mall_push_order_logs (order_id, type, status, create_time) VALUES ('") +
            id + "', 'push', 0, '2026-01-01 10:00:00'), ('" + id + "', 'receive', 2, '2026-01-02 10:00:00')");
        // One insurance row per order (a unique key on order_id).
        db_->Exec(
            std::string("INSERT INTO mall_order_insured (shop_id, order_id, status, create_time) VALUES (") +
            (id[0] == 'A' ? "101" : "202") + ", '" + id + "', 1, '2026-01-01 10:00:24')");
    }
    AddItem("A-1", kShopA, 5, 50);
    AddItem("B-1", kShopB, 5, 50);
    // W2 names shop A's order but carries shop 202, so matching on the order id alone would
    // wrongly show it to shop A.
    db_->Exec(
        "INSERT INTO mall_order_waybill_express (order_id, shop_id, shipping_code) VALUES ('A-1', 101, "
        "'W1'), "
        "('A-1', 202, 'W2'), ('B-1', 202, 'W3')");

    Json logs = Admin(kShopA, "/admin/order/push/log", {{"order_id", "A-1"}});
    ASSERT_EQ(logs["data"]["list"].size(), 2u);
    EXPECT_EQ(logs["data"]["list"][0]["type"], "receive");  // newest first
    // A foreign order gives an empty list, not an error, and so do the insurance and waybill lists
    // below.
    EXPECT_EQ(Admin(kShopA, "/admin/order/push/log", {{"order_id", "B-1"}})["data"]["list"], Json::array());

    // Page and limit come back as sent but do not cut the list: page 2 at a limit of 5 still holds
    // the order's single row.
    Json insured = Admin(kShopA, "/admin/order/insure", {{"order_id", "A-1"}, {"limit", 5}, {"page", 2}});
    EXPECT_EQ(insured["data"]["list"].size(), 1u);
    EXPECT_EQ(insured["data"]["total_count"], 1);
    EXPECT_EQ(insured["data"]["limit"], 5);
    EXPECT_EQ(insured["data"]["page"], 2);
    EXPECT_EQ(insured["data"]["list"][0]["create_time"], "2026-01-01 10:00:24");
    Json other = Admin(kShopA, "/admin/order/insure", {{"order_id", "B-1"}});
    EXPECT_EQ(other["data"]["list"], Json::array());
    EXPECT_EQ(other["data"]["total_count"], 0);

    // Order, good and sku together pick one item, and data.list is that single object, not an
    // array.
    Json item = Admin(kShopA, "/admin/order/items", {{"order_id", "A-1"}, {"good_id", 5}, {"sku_id", 50}});
    ASSERT_EQ(item["code"], 0) << item.dump();
    EXPECT_EQ(item["data"]["list"]["sku_id"], 50);
    // A foreign order and an unknown sku of the shop's own order both answer that the order does
    // not exist.
    for (const auto& [id, sku] : std::vector<std::pair<std::string, int>>{{"B-1", 50}, {"A-1", 51}})
        EXPECT_EQ(
            Admin(kShopA, "/admin/order/items", {{"order_id", id}, {"good_id", 5}, {"sku_id", sku}})["code"],
            xerror::ORDER_DOES_NOT_EXIST.Code())
            << id;

    Json waybills = Admin(kShopA, "/admin/order/waybill/list", {{"order_id", "A-1"}});
    ASSERT_EQ(waybills["data"]["list"].size(), 1u);
    EXPECT_EQ(waybills["data"]["list"][0]["shipping_code"], "W1");
    EXPECT_EQ(Admin(kShopA, "/admin/order/waybill/list", {{"order_id", "B-1"}})["data"]["list"],
              Json::array());
}

TEST_F(ConsoleOrders, AfterSaleApplicationMovesAWaitingOrderOnce) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("A-2", kShopA, "ORDER_WAIT_RECEIPT");
    AddOrder("A-3", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP");
    auto apply = [](const std::string& id) {
        return Admin(kShopA, "/admin/order/after_sales/apply", {{"order_id", id}});
    };
    EXPECT_EQ(apply("B-1")["code"], xerror::ORDER_DOES_NOT_EXIST.Code());
    EXPECT_EQ(apply("none")["code"], xerror::ORDER_DOES_NOT_EXIST.Code());
    // An order already awaiting receipt is refused with a different code from a foreign or missing
    // one.
    EXPECT_EQ(apply("A-2")["code"], xerror::UNABLE_APPLY_AFTER_SALES.Code());
    EXPECT_EQ(Status("B-1"), "ORDER_WAIT_SHIP");
    // None of the three refusals sent a message.
    EXPECT_TRUE(Stream("order_flow").empty());

    Json r = apply("A-1");
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["status"], "ORDER_AFTER_SALE");
    EXPECT_EQ(Status("A-1"), "ORDER_AFTER_SALE");
    // The message carries the new status, so a consumer learns of the move from the stream.
    // Reading leaves it there, which is why the count at the end includes it.
    auto msgs = Stream("order_flow");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["order_id"], "A-1");
    EXPECT_EQ(msgs[0]["status"], "ORDER_AFTER_SALE");

    // Two at once: one wins, the other finds the order moved on.
    std::vector<int64_t> codes(2);
    // Each thread writes its own element of codes, so no lock is needed.
    std::thread t1([&] { codes[0] = apply("A-3")["code"]; });
    std::thread t2([&] { codes[1] = apply("A-3")["code"]; });
    t1.join();
    t2.join();
    // Either thread may win, so the codes are compared without regard to order.
    EXPECT_EQ(std::multiset<int64_t>(codes.begin(), codes.end()),
              (std::multiset<int64_t>{0, xerror::UNABLE_APPLY_AFTER_SALES.Code()}));
    // One message from A-1 and one from the winner for A-3; the loser sends none.
    EXPECT_EQ(Stream("order_flow").size(), 2u);
}

TEST_F(ConsoleOrders, WaybillServiceReadsAndWritesOneShopsRows) {
    auto& w = service::admin::WayBillExp();
    do_::MallOrderWaybillExpress row;
    row.OrderId = "A-1";
    row.ShopId = kShopA;
    row.ShippingCode = "W1";
    w.Save(ctx, row);
    // Save stores what the row holds and leaves the rest at the defaults, so is_main is 0 here,
    // unlike a waybill stored by the ship endpoint. IFNULL is needed because a NULL create_time
    // would make the whole CONCAT NULL.
    EXPECT_EQ(
        One("SELECT CONCAT(shipping_corp, '|', is_main, '|', data, '|', IFNULL(create_time, 'null')) FROM "
            "mall_order_waybill_express WHERE shipping_code = 'W1'"),
        "|0||null");
    row.ShopId = kShopB;
    row.ShippingCode = "W2";
    w.Save(ctx, row);
    try {
        // The service refuses a repeated number with an error, whereas shipping the same number
        // twice through the console succeeds.
        w.Save(ctx, row);
        ADD_FAILURE() << "a second row of one number was stored";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e, xerror::DATA_EXISTS);
    }

    do_::MallOrderWaybillExpress q;
    q.OrderId = "A-1";
    q.ShopId = kShopA;
    q.ShippingCode = "W1";
    EXPECT_EQ(w.Get(ctx, q).ShippingCode, "W1");
    // W1 exists under shop A but not under shop B, and W9 exists nowhere; both must end in
    // NO_DATA.
    for (auto [shop, code] : std::vector<std::pair<int64_t, std::string>>{{kShopB, "W1"}, {kShopA, "W9"}}) {
        q.ShopId = shop;
        q.ShippingCode = code;
        try {
            w.Get(ctx, q);
            ADD_FAILURE() << code;
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e, xerror::NO_DATA) << code;
        }
    }
    // The order has W1 under shop A and W2 under shop B, and the list for shop A holds W1 alone.
    auto rows = w.List(ctx, kShopA, "A-1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ShippingCode, "W1");
}

TEST_F(ConsoleOrders, MemberOrderInThePaymentCurrency) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 12);
    AddOrder("A-2", kShopA, "ORDER_WAIT_SHIP", 12);
    AddItem("A-1", kShopA, 5, 50);
    // The rate multiplies the order's CNY amounts into USD.
    AddDetail("A-1", "CNY", "USD", "7.1234", "300.12");
    auto& orders = service::admin::Order();
    dao::Order o = orders.GetMemberOrderTransInfo(ctx, 12, "A-1");
    // 10 times 7.1234 is 71.234, rounded to two decimals.
    EXPECT_DOUBLE_EQ(o.MallOrder.PostFee, 71.23);
    // The payment is the amount recorded in the payment detail, not a sum of converted items.
    EXPECT_DOUBLE_EQ(o.MallOrder.Payment, 300.12);
    EXPECT_DOUBLE_EQ(o.TransAmount, 300.12);
    EXPECT_EQ(o.TransCurrency, "USD");
    // The order's own currency stays as it was although the amounts are now in USD; TransCurrency
    // names their currency.
    EXPECT_EQ(o.MallOrder.Currency, "CNY");
    ASSERT_EQ(o.OrderItem.size(), 1u);
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Price, 142.4);          // 142.3967 rounded
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TotalPayment, 284.79);  // 284.7935 rounded
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TaxFee, 3.56);          // 3.5617 rounded
    // Discounts are cut off, not rounded: 1.99 times 7.1234 would round to 14.18.
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Discount, 14.17);       // 14.1756 truncated
    // Member 13 does not own A-1, and A-2 belongs to member 12 but has no payment detail to
    // convert with.
    for (auto [member, id] : std::vector<std::pair<int64_t, std::string>>{{13, "A-1"}, {12, "A-2"}}) {
        try {
            orders.GetMemberOrderTransInfo(ctx, member, id);
            ADD_FAILURE() << id;
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e, xerror::NO_DATA) << id;
        }
    }
}

}  // namespace
}  // namespace shoptest
