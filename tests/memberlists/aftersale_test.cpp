// The storefront's after-sales over the real server, database, Redis and Redis-streams queue:
// the apply through the order state machine, sales orders with their amounts in the transaction
// currency and their limits, their list, the member's and the shop's tenancy, and concurrent
// applies and creates of one order.
#include "app/logic/mall/aftersale/aftersale.h"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/aftersale.h"
#include "tests/memberlists/lists_env.h"
#include "tests/support/schema.h"
#include "xerror/xerror.h"

namespace liststest {
namespace {

// Tests after-sales from applying on an order, through filing sales orders for its lines, to
// listing them and adding up refunds. The fixture seeds orders by SQL, the tests act through the
// storefront endpoints or the registered service, and results are read back from the tables and
// the order_flow stream. An order must be in after-sale status before a sales order can be filed,
// so tests either apply first or seed that status. Amounts follow one rule throughout: a record
// carries its lines' own totals, and the record that takes the last open line carries whatever is
// left of the payment. These statements empty whole tables, which lets the tests compare absolute
// row counts.
constexpr const char* kWipeOrders =
    "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay_details;"
    "DELETE FROM mall_after_sales; DELETE FROM mall_aftersale_items; DELETE FROM mall_order_flow_outbox;";
constexpr const char* kApply = "/mall/order/after_sales/apply";
constexpr const char* kCreate = "/mall/order/sales_order/create";
constexpr const char* kList = "/mall/order/sales_order/list";

// The total is text so that it goes into the SQL as written, with no floating-point step in
// between.
struct Line {
    int64_t sku;
    int num;
    const char* total;
};

// The record insert of after-sales fails while `fail` is set.
class FailingInsert : public logic::mall::sAfterSale {
public:
    // Throws in place of the record insert, so a test can check that the record's lines do not
    // survive without it. With the flag off it behaves like the real class.
    void Insert(model::Context& ctx, const entity::MallAfterSales& row) override {
        if (fail) throw std::runtime_error("injected");
        sAfterSale::Insert(ctx, row);
    }
    // A plain bool without synchronisation, so change it only between requests.
    bool fail = true;
};

// Member M (1, alice) with order O waiting for shipment (lines A 3 x 10.00, B 5.00, C 2.00,
// payment 20.00) and order P in after-sale (A' 4.00, B' 6.00, payment 12.50 with freight);
// member N (2, bob). Every order is paid in EUR at rate 1.
class AfterSales : public Lists {
protected:
    // The base set-up runs first because the statements after it use the database connection and
    // the login tokens. The stream is emptied as well, since tests count its messages.
    void SetUp() override {
        Lists::SetUp();
        db_->Exec(kWipeOrders);
        ClearStream("order_flow");
        alice_ = TokenOf(1);
        bob_ = TokenOf(2);
        AddOrder("O", 1, "ORDER_WAIT_SHIP", 1, "20", {{11, 3, "10"}, {12, 1, "5"}, {13, 1, "2"}});
        AddOrder("P", 1, "ORDER_AFTER_SALE", 1, "12.5", {{21, 1, "4"}, {22, 1, "6"}});
    }
    // Puts the normal implementation back, because a test may have registered a failing one; this
    // runs even when an assertion ended that test early. The base is torn down last, after its
    // connection has been used for the clean-up.
    void TearDown() override {
        service::mall::RegisterAfterSale(std::make_shared<logic::mall::sAfterSale>());
        db_->Exec(kWipeOrders);
        ClearStream("order_flow");
        Lists::TearDown();
    }

    static void AddOrder(const std::string& id, int64_t member, const std::string& status, int payWay,
                         const std::string& payment, const std::vector<Line>& lines, int64_t shop = 1) {
        const std::string s = std::to_string(shop);
        db_->Exec(
            "INSERT INTO mall_order (order_id, shop_id, member_id, status, pay_way_id, payment) VALUES ('" +
            id + "', " + s + ", " + std::to_string(member) + ", '" + status + "', " + std::to_string(payWay) +
            ", " + payment +
            ");"
            "INSERT INTO mall_prepay_details (prepay_id, detail_id, quote_currency, trans_currency, "
            "exchange_rate, quote_amount, trans_amount) VALUES ('pp-" +
            id + "', '" + id + "', 'EUR', 'EUR', 1, " + payment + ", " + payment + ")");
        for (const auto& l : lines)
            db_->Exec(
                "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, "
                "total_payment, "
                "title, img_url, sku_prop) VALUES ('" +
                id + "', " + s + ", 7, " + std::to_string(l.sku) + ", " + std::to_string(l.num) + ", 1, " +
                l.total + ", 'sku " + std::to_string(l.sku) + "', 'img.png', 'Size:L')");
    }
    static Json Create(const std::string& token, const std::string& order, const Json& skus) {
        return Mall(kCreate, {{"order_id", order}, {"sku_info", skus}, {"reason", "broken"}}, token);
    }
    // The SKU id goes out as a string and the quantity as a number, wrapped in an array of one
    // entry.
    static Json Sku(const std::string& id, int num) { return Json::array({{{"sku_id", id}, {"num", num}}}); }
    static int64_t Rows(const std::string& table) { return std::stoll(One("SELECT COUNT(*) FROM " + table)); }
    // CONCAT gives NULL as soon as one column is NULL, so a match also proves that every listed
    // column was filled.
    static std::string Sale(const std::string& id) {
        return One(
            "SELECT CONCAT(order_id, '|', shop_id, '|', refund_amt, '|', status, '|', currency, '|', "
            "reason) FROM mall_after_sales WHERE after_sale_id = '" +
            id + "'");
    }
    // Filters by order because all orders share one stream. Repeated messages are kept, so
    // comparing with a one-element list also proves that the status was announced just once.
    static std::vector<std::string> Announced(const std::string& order) {
        std::vector<std::string> out;
        for (const auto& m : Stream("order_flow"))
            if (m["order_id"] == order) out.push_back(m["status"].get<std::string>());
        return out;
    }

    // Runs the call on n threads at once; answers how many replies carried each code.
    static std::map<int, int> Race(int n, const std::function<Json()>& call) {
        // The barrier releases the threads together only when all n have arrived, so its count
        // must equal the number of threads started or they would wait for ever.
        std::barrier start(n);
        std::vector<int> codes(n);
        std::vector<std::thread> threads;
        // Each thread takes its own copy of i and writes only its own slot, so the results need no
        // lock. The call itself is shared and must bear being run in parallel; an exception
        // leaving it would end the process.
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                codes[i] = call()["code"].get<int>();
            });
        // Joining comes before the counting, so every slot is written, and the barrier and the
        // vector outlive their users.
        for (auto& t : threads) t.join();
        std::map<int, int> byCode;
        for (int c : codes) ++byCode[c];
        return byCode;
    }

    std::string alice_, bob_;
};

TEST_F(AfterSales, ApplyMovesTheMembersOwnOrderOnce) {
    EXPECT_EQ(Create(alice_, "O", Sku("11", 1))["code"], 3301);  // not applied yet

    Json r = Mall(kApply, {{"order_id", "O"}}, alice_);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"], (Json{{"order_id", "O"}, {"status", "ORDER_AFTER_SALE"}}));
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = 'O'"), "ORDER_AFTER_SALE");
    EXPECT_EQ(Announced("O"), std::vector<std::string>{"ORDER_AFTER_SALE"});

    // A second order of alice's, still waiting for shipment, gives the refused applies a target
    // that could have moved. Its status and its empty stream prove that none did.
    AddOrder("Q", 1, "ORDER_WAIT_SHIP", 1, "1", {{11, 1, "1"}});
    struct Case {
        Json body;
        std::string token;
        int code;
    } cases[] = {
        {{{"order_id", "O"}}, alice_, 3306},  // again
        {{{"order_id", "Q"}}, bob_, 3100},    // another member's
        {{{"order_id", "none"}}, alice_, 3100},
        {{{"order_id", "Q"}}, "", 61},
    };
    // Another member's order and an unknown one both answer 3100, so the code does not reveal that
    // the order exists.
    for (const auto& c : cases) EXPECT_EQ(Mall(kApply, c.body, c.token)["code"], c.code) << c.body.dump();
    Json empty = Mall(kApply, {{"order_id", ""}}, alice_);
    EXPECT_NE(empty["code"], 0);
    EXPECT_EQ(empty["message"], "The order_id field is required") << empty.dump();
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = 'Q'"), "ORDER_WAIT_SHIP");
    // Still one message after the repeated apply: the refusal with 3306 announces nothing.
    EXPECT_EQ(Announced("O").size(), 1u);
    EXPECT_TRUE(Announced("Q").empty());
}

TEST_F(AfterSales, ConcurrentAppliesOneWins) {
    AddOrder("F", 1, "ORDER_WAIT_SHIP", 1, "2", {{13, 1, "2"}});
    constexpr int kN = 10;
    auto byCode = Race(kN, [&] { return Mall(kApply, {{"order_id", "F"}}, alice_); });
    // Of ten simultaneous applies one gets 0 and nine get 3306, the same code as a later repeat.
    // Any other code, such as a database error, would add a key to the map and fail the
    // comparison.
    EXPECT_EQ(byCode, (std::map<int, int>{{0, 1}, {3306, kN - 1}}));
    EXPECT_EQ(Announced("F"), std::vector<std::string>{"ORDER_AFTER_SALE"});
}

TEST_F(AfterSales, SalesOrdersAndTheirLimits) {
    // O starts out waiting for shipment, and without this step every request for it would be
    // refused with 3301 instead of the codes below.
    ASSERT_EQ(Mall(kApply, {{"order_id", "O"}}, alice_)["code"], 0);
    // Refused before anything is written.
    struct Refusal {
        std::string token, order;
        Json skus;
        int code;
    } refusals[] = {
        {alice_, "O", Json::array(), 2001},
        // Entries of one SKU add up: 2 + 2 of 3.
        {alice_, "O", Json::array({{{"sku_id", "11"}, {"num", 2}}, {{"sku_id", "11"}, {"num", 2}}}), 3305},
        {alice_, "O", Sku("12a", 1), 2002},
        {alice_, "O", Sku("21", 1), 2002},  // a line of P, not of O
        {alice_, "O", Sku("11", 0), 2002},  // nothing asked back
        {alice_, "O", Json::array({{{"sku_id", "12"}, {"num", 1}}, {{"sku_id", "99"}, {"num", 1}}}), 2002},
        {bob_, "O", Sku("11", 1), 3100},
        {alice_, "none", Sku("11", 1), 3100},
        {"", "O", Sku("11", 1), 61},
    };
    // The id "12a" is refused although it begins with the digits of a real line, so it must be
    // numeric as a whole. In the pair of 12 and 99 the valid entry does not help: one unknown SKU
    // refuses the entire request.
    for (const auto& c : refusals)
        EXPECT_EQ(Create(c.token, c.order, c.skus)["code"], c.code) << c.skus.dump();
    EXPECT_EQ(Rows("mall_after_sales"), 0);
    EXPECT_EQ(Rows("mall_aftersale_items"), 0);

    // A with num 1 of 3 goes back whole: all 3 units with the line's amount.
    Json r = Create(alice_, "O", Sku("11", 1));
    ASSERT_EQ(r["code"], 0) << r.dump();
    const std::string first = r["data"]["after_sale_id"];
    // The refund is line A's own total, because lines B and C are still open.
    EXPECT_EQ(Sale(first), "O|1|10.00|processing|EUR|broken");
    EXPECT_EQ(One("SELECT CONCAT(good_id, '|', sku_id, '|', num, '|', amount, '|', title, '|', img_url, '|', "
                  "sku_prop) FROM mall_aftersale_items WHERE after_sale_id = '" +
                  first + "'"),
              "7|11|3|10.00|sku 11|img.png|Size:L");
    r = Create(alice_, "O", Sku("12", 1));
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Sale(r["data"]["after_sale_id"]), "O|1|5.00|processing|EUR|broken");  // its own lines
    Json again = Create(alice_, "O", Sku("11", 1));
    EXPECT_EQ(again["code"], 3303);  // A already asked back, and said so
    EXPECT_NE(again["message"].get<std::string>().find("sku 11"), std::string::npos) << again.dump();
    r = Create(alice_, "O", Sku("13", 1));  // the last line: what the payment leaves, extras with it
    ASSERT_EQ(r["code"], 0) << r.dump();
    // O was paid with 20 and the first two records took 10 and 5, which leaves 5.00. That is line
    // C's own 2.00 plus the 3.00 by which the payment exceeds the line totals.
    EXPECT_EQ(Sale(r["data"]["after_sale_id"]), "O|1|5.00|processing|EUR|broken");

    // P's lines over two records: the second carries what P's payment leaves.
    ASSERT_EQ(Create(alice_, "P", Sku("22", 1))["code"], 0);
    r = Create(alice_, "P", Sku("21", 1));
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Sale(r["data"]["after_sale_id"]), "P|1|6.50|processing|EUR|broken");

    // Quantities: pay way 2 refunds whole lines only; others never more than the line holds.
    AddOrder("W", 1, "ORDER_AFTER_SALE", 2, "9", {{31, 3, "9"}});
    // A line with a total of 0 can still be asked back, so whether it was already returned cannot
    // be judged from its amount. E has no lines at all and gets 3103 rather than the 2002 of an
    // unknown SKU.
    AddOrder("Z", 1, "ORDER_AFTER_SALE", 1, "0", {{41, 3, "0"}});
    AddOrder("E", 1, "ORDER_AFTER_SALE", 1, "0", {});
    EXPECT_EQ(Create(alice_, "W", Sku("31", 2))["code"], 3304);
    EXPECT_EQ(Create(alice_, "Z", Sku("41", 4))["code"], 3305);
    EXPECT_EQ(Create(alice_, "Z", Sku("41", 2))["code"], 0);
    EXPECT_EQ(Create(alice_, "Z", Sku("41", 2))["code"], 3303);  // the line went back whole
    EXPECT_EQ(Create(alice_, "E", Sku("41", 1))["code"], 3103);
    // The full 3 units pass after the refused 2, so the refusal with 3304 did not use up the line.
    r = Create(alice_, "W", Sku("31", 3));
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Sale(r["data"]["after_sale_id"]), "W|1|9.00|processing|EUR|broken");
}

// A SKU on two lines of one order (quantities 1 and 2, or 2 and 1): asked back in one entry or
// several, up to its quantity over both lines; each line reached gives a record line with all its
// units and its whole amount, row by row.
TEST_F(AfterSales, ASkuOnTwoLinesIsAskedBackRowByRow) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::vector<Json> asks;                // one request after another
        std::vector<int> codes;                // their codes
        std::vector<std::string> itemsOfLast;  // "num x amount" of the last record, by amount
        const char* refundOfLast;
    } cases[] = {
        {"one entry", {{12, 1, "10"}, {12, 2, "20"}}, {Sku("12", 3)}, {0}, {"1x10.00", "2x20.00"}, "31.50"},
        {"two entries, lines 2 then 1",
         {{12, 2, "20"}, {12, 1, "10"}},
         {Json::array({{{"sku_id", "12"}, {"num", 1}}, {{"sku_id", "12"}, {"num", 2}}})},
         {0},
         {"1x10.00", "2x20.00"},
         "31.50"},
        {"two records", {{12, 1, "10"}, {12, 2, "20"}}, {Sku("12", 1), Sku("12", 2)}, {0, 0}, {"2x20.00"}, "21.50"},
        {"lines 2 then 1, one unit then the rest",
         {{12, 2, "20"}, {12, 1, "10"}},
         {Sku("12", 1), Sku("12", 1), Sku("12", 2)},
         {0, 0, 3303},
         {"1x10.00"},
         "11.50"},
        {"a line half asked goes back whole", {{12, 1, "10"}, {12, 2, "20"}}, {Sku("12", 2), Sku("12", 1)},
         {0, 3303}, {"1x10.00", "2x20.00"}, "31.50"},
        {"beyond both lines", {{12, 1, "10"}, {12, 2, "20"}, {13, 1, "1.5"}}, {Sku("12", 4), Sku("12", 3)},
         {3305, 0}, {"1x10.00", "2x20.00"}, "30.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Records of the previous case are removed while its order stays, which is why every case
        // needs an order id of its own.
        db_->Exec("DELETE FROM mall_after_sales; DELETE FROM mall_aftersale_items;");
        // The position of the case in the array gives the ids T0, T1 and so on.
        const std::string order = std::string("T") + std::to_string(&c - cases);
        AddOrder(order, 1, "ORDER_AFTER_SALE", 1, "31.5", c.lines);
        std::string last;
        for (size_t i = 0; i < c.asks.size(); ++i) {
            Json r = Create(alice_, order, c.asks[i]);
            EXPECT_EQ(r["code"], c.codes[i]) << r.dump();
            // Only a successful reply sets the id, so when the final request is refused the checks
            // below look at the last record that was really filed.
            if (r["code"] == 0) last = r["data"]["after_sale_id"];
        }
        ASSERT_FALSE(last.empty());
        // Sorted by amount because the lines may be stored in either order, while the expected
        // list is fixed.
        EXPECT_EQ(testsupport::ColumnText(*db_, "SELECT CONCAT(num, 'x', amount) FROM mall_aftersale_items WHERE "
                                                "after_sale_id = '" +
                                                    last + "' ORDER BY amount"),
                  c.itemsOfLast);
        EXPECT_EQ(Sale(last), order + "|1|" + c.refundOfLast + "|processing|EUR|broken");
    }
}

TEST_F(AfterSales, AFailedRecordInsertLeavesNoLines) {
    // The test keeps its own pointer to the registered object, so it can switch the failure off
    // later without registering again.
    auto failing = std::make_shared<FailingInsert>();
    service::mall::RegisterAfterSale(failing);
    EXPECT_NE(Create(alice_, "P", Sku("21", 1))["code"], 0);
    EXPECT_EQ(Rows("mall_aftersale_items"), 0);
    EXPECT_EQ(Rows("mall_after_sales"), 0);
    failing->fail = false;
    // The very same request now succeeds, so the failed attempt left nothing that marks the line
    // as asked back.
    EXPECT_EQ(Create(alice_, "P", Sku("21", 1))["code"], 0);
    EXPECT_EQ(Rows("mall_aftersale_items"), 1);
}

TEST_F(AfterSales, ConcurrentCreatesOfOneLineFileOneRecord) {
    AddOrder("G", 1, "ORDER_AFTER_SALE", 1, "2", {{13, 1, "2"}});
    constexpr int kN = 20;
    auto byCode = Race(kN, [&] { return Create(alice_, "G", Sku("13", 1)); });
    // Of twenty simultaneous requests one files the record and nineteen get 3303. The row counts
    // then rule out a second record or line that was written but not reported.
    EXPECT_EQ(byCode, (std::map<int, int>{{0, 1}, {3303, kN - 1}}));
    EXPECT_EQ(Rows("mall_after_sales"), 1);
    EXPECT_EQ(Rows("mall_aftersale_items"), 1);
}

TEST_F(AfterSales, ListOfTheMembersOrderInTheRequestsShop) {
    ASSERT_EQ(Create(alice_, "P", Sku("22", 1))["code"], 0);
    ASSERT_EQ(Create(alice_, "P", Sku("21", 1))["code"], 0);
    Json r = Mall(kList, {{"order_id", "P"}}, alice_);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // A reference into r, so r must not be assigned again while the list is in use.
    const Json& list = r["data"]["data"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["refund_amt"], 6);
    EXPECT_EQ(list[1]["refund_amt"], 6.5);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(list[i]["after_sale_item"].size(), 1u);
        // Each line must sit under the record it belongs to, not just appear somewhere in the
        // reply.
        EXPECT_EQ(list[i]["after_sale_item"][0]["after_sale_id"], list[i]["after_sale_id"]);
    }
    EXPECT_EQ(list[0]["after_sale_item"][0]["sku_id"], 22);

    // Member 1's order of shop 2, with a record of shop 2.
    AddOrder("S", 1, "ORDER_AFTER_SALE", 1, "1", {{51, 1, "1"}}, 2);
    ASSERT_EQ(Create(alice_, "S", Sku("51", 1))["code"], 0);
    struct Case {
        std::string order, token, cookie;
        int code;
    } cases[] = {
        {"O", alice_, kShopOne, 2201},  // no records
        {"P", bob_, kShopOne, 3100},   {"P", "", kShopOne, 61},
        {"S", alice_, kShopOne, 2201},  // shop 2's record through shop 1's storefront
        {"S", alice_, kShopTwo, 0},
    };
    // An own order without records in the request's shop answers 2201, while another member's
    // order answers 3100. The two S cases differ only in the cookie, so the shop alone decides
    // between 2201 and 0.
    for (const auto& c : cases)
        EXPECT_EQ(Mall(kList, {{"order_id", c.order}}, c.token, c.cookie)["code"], c.code) << c.order;
}

TEST_F(AfterSales, RefundedAmountsAndDetails) {
    model::Context ctx = model::Context::Background();
    auto& sales = service::mall::AfterSale();
    // Turns the outcome of a call into text: the code of an xerror, the message of another
    // exception, or "no error". All branches must return std::string, as the return type is
    // deduced and a bare literal would not agree with the others.
    auto code = [](const auto& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return std::to_string(e.Code());
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(code([&] { sales.GetRefundDetailsByOrderId(ctx, 1, "P"); }), "2201");
    ASSERT_EQ(Create(alice_, "P", Sku("22", 1))["code"], 0);
    ASSERT_EQ(Create(alice_, "P", Sku("21", 1))["code"], 0);
    // Two records exist but both are still processing, and only finished ones count as refunded.
    EXPECT_TRUE(sales.RefundedAmount(ctx, 1, "P").IsZero());

    auto [bySku, total] = sales.GetRefundDetailsByOrderId(ctx, 1, "P");
    // This total adds up the line amounts, 4 + 6 = 10, and not the records' refunds, which come to
    // 6 + 6.5 = 12.5.
    EXPECT_EQ(total.ToString(), "10");
    // The size is checked before the map is indexed, because operator[] would add a missing key
    // and hide the gap.
    ASSERT_EQ(bySku.size(), 2u);
    EXPECT_EQ(bySku[21].Num, 1);
    EXPECT_EQ(bySku[21].Amount.ToString(), "4");
    EXPECT_EQ(bySku[22].Amount.ToString(), "6");

    // Written straight to the tables to get finished records. The one called 'done' has a refund
    // of 15 but a line of only 0.1, which keeps the two kinds of sum apart; 'other' belongs to
    // shop 2 and has no lines.
    db_->Exec(
        "INSERT INTO mall_after_sales (after_sale_id, order_id, shop_id, refund_amt, status) VALUES "
        "('done', 'P', 1, 15.00, 'finished'), ('other', 'P', 2, 7, 'finished');"
        "INSERT INTO mall_aftersale_items (after_sale_id, sku_id, num, amount) VALUES ('done', 22, 2, 0.1)");
    // Just the 15 of 'done' counts: the 7 of 'other' is in another shop. The sum is not capped at
    // the order's payment of 12.5.
    EXPECT_EQ(sales.RefundedAmount(ctx, 1, "P").ToString(), "15");
    std::tie(bySku, total) = sales.GetRefundDetailsByOrderId(ctx, 1, "P");
    // The details take in processing and finished records alike: 10 + 0.1 in total, and for SKU 22
    // a quantity of 1 + 2 and an amount of 6 + 0.1.
    EXPECT_EQ(total.ToString(), "10.1");
    EXPECT_EQ(bySku[22].Num, 3);
    EXPECT_EQ(bySku[22].Amount.ToString(), "6.1");
    // Shop 2's only record has no lines, which is reported as an error naming the record rather
    // than as an empty result.
    EXPECT_EQ(code([&] { sales.GetRefundDetailsByOrderId(ctx, 2, "P"); }), "无效的售后单:other");
    // The id exists, but under shop 2, so looking it up for shop 1 finds nothing.
    EXPECT_EQ(code([&] { sales.GetByAfterSaleId(ctx, 1, "other"); }), "2201");
    // One entry per stored line: SKU 22 appears twice and SKU 21 once, unlike the details above,
    // which merge by SKU.
    EXPECT_EQ(sales.GetRefundedGoodsInfoByOrderId(ctx, 1, "P").size(), 3u);
}

}  // namespace
}  // namespace liststest
