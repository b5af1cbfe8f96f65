// The storefront's order, prepay, paying-flow, order-item and recharge records against the real
// database: member 7 with two unpaid prepays of two shop orders each at rate 7.2 and two paid
// orders, member 8 with orders of his own.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/dao/persistence.h"
#include "app/dao/prepay_orders.h"
#include "app/logic/mall/order/order.h"
#include "app/logic/mall/orderitem/orderitem.h"
#include "app/logic/mall/prepay/prepay.h"
#include "app/logic/mall/recharge/recharge.h"
#include "app/model/context.h"
#include "app/service/mall/order.h"
#include "app/service/mall/orderitem.h"
#include "app/service/mall/prepay.h"
#include "app/service/mall/recharge.h"
#include "db/database.h"
#include "db/model.h"
#include "db/slices.h"
#include "tests/support/schema.h"
#include "tests/support/suites.h"
#include "utility/datetime.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace orderrecords_records_test {
namespace {

// Rows only: a test that alters or renames a table has to put it back itself, since nothing here
// restores the structure.
constexpr const char* kClean =
    "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay;"
    "DELETE FROM mall_prepay_details; DELETE FROM mall_paying_flow; DELETE FROM mall_recharge_slip;";

// Member 7: prepays P1 (older) and P2 unpaid, each of two shop orders at 7.2; P3 paid with
// O-31 and O-32 (O-32 the newer). Member 8: O-81 shipped-to-be and O-82 unpaid, each with a
// detail.
constexpr const char* kFixture =
    "INSERT INTO mall_prepay (prepay_id, serial_id, member_id, status, end_time, create_time) VALUES"
    " ('P1', 'S1', 7, 'PREPAID', '2026-01-01 10:30:00', '2026-01-01 10:00:00'),"
    " ('P2', 'S2', 7, 'PREPAID', '2026-01-02 10:30:00', '2026-01-02 10:00:00'),"
    " ('P3', 'S3', 7, 'COMPLETED', '2026-01-03 10:30:00', '2026-01-03 10:00:00'),"
    " ('P8', 'S8', 8, 'PREPAID', '2026-01-03 10:30:00', '2026-01-03 10:00:00');"
    "INSERT INTO mall_prepay_details (prepay_id, detail_id, quote_currency, trans_currency, exchange_rate,"
    " quote_amount, trans_amount, sub_serial_id) VALUES"
    " ('P1', 'O-11', 'USD', 'CNY', 7.2, 10, 72, 'SS-11'), ('P1', 'O-12', 'USD', 'CNY', 7.2, 5, 36, 'SS-12'),"
    " ('P2', 'O-21', 'USD', 'CNY', 7.2, 1, 7.2, 'SS-21'), ('P2', 'O-22', 'USD', 'CNY', 7.2, 2, 14.4, "
    "'SS-22'),"
    " ('P3', 'O-31', 'USD', 'CNY', 7.2, 10.12, 72.86, 'SS-31'), ('P3', 'O-32', 'USD', 'CNY', 7.2, 3, 21.6, "
    "'SS-32'),"
    " ('P8', 'O-81', 'USD', 'EUR', 0.9, 10, 9, 'SS-81'), ('P8', 'O-82', 'USD', 'EUR', 0.9, 10, 9, 'SS-82');"
    "INSERT INTO mall_order (order_id, member_id, shop_id, status, post_fee, payment, create_time) VALUES"
    " ('O-11', 7, 1, 'ORDER_WAIT_PAYMENT', 1, 10, '2026-01-01 10:00:00'),"
    " ('O-12', 7, 2, 'ORDER_WAIT_PAYMENT', 1, 5, '2026-01-01 10:00:00'),"
    " ('O-21', 7, 1, 'ORDER_WAIT_PAYMENT', 0, 1, '2026-01-02 10:00:00'),"
    " ('O-22', 7, 2, 'ORDER_WAIT_PAYMENT', 0, 2, '2026-01-02 10:00:00'),"
    " ('O-31', 7, 1, 'ORDER_WAIT_SHIP', 1.23, 10.12, '2026-01-03 10:00:00'),"
    " ('O-32', 7, 2, 'ORDER_WAIT_RECEIPT', 0.5, 3, '2026-01-04 10:00:00'),"
    " ('O-81', 8, 1, 'ORDER_WAIT_SHIP', 2, 10, '2026-01-05 10:00:00'),"
    " ('O-82', 8, 1, 'ORDER_WAIT_PAYMENT', 2, 10, '2026-01-05 11:00:00');"
    "INSERT INTO mall_order_items (order_id, shop_id, num, price, discount, total_payment, tax_fee, title) "
    "VALUES"
    " ('O-31', 1, 2, 5.06, 0.33, 10.12, 0.07, 'a'), ('O-31', 1, 1, 1, 0, 1, 0, 'b'),"
    " ('O-11', 1, 1, 10, 0, 10, 0, 'c'), ('O-81', 1, 1, 10, 0, 10, 0, 'd');";

// One schema serves the whole suite, and the rows are rebuilt before each test, so a test may
// update or delete the fixture freely. The services are the real ones, registered once for the
// suite; the tests call them through their interfaces and look at the stored rows with plain SQL
// through db_.
class OrderRecords : public testsupport::SchemaSuite {
protected:
    static void SetUpTestSuite() {
        SchemaSuite::SetUpTestSuite();
        // The config has to name this suite's schema before the reload below, so that the services
        // work on the same tables that db_ fills.
        testsupport::WriteTestConfig(db_->Name(), testsupport::UniqueName("orec_") + ":");
        db::DB().Reload();
        service::mall::RegisterOrder(std::make_shared<logic::mall::sOrder>());
        service::mall::RegisterPrepay(std::make_shared<logic::mall::sPrepay>());
        service::mall::RegisterOrderItem(std::make_shared<logic::mall::sOrderItem>());
        service::mall::RegisterRecharge(std::make_shared<logic::mall::sRecharge>());
    }
    static void TearDownTestSuite() {
        // The rows are deleted while the suite still holds its database; the base class's teardown
        // comes last.
        db_->Exec(kClean);
        SchemaSuite::TearDownTestSuite();
    }
    void SetUp() override {
        // Cleaning comes first because an earlier test, even one that stopped halfway, may have
        // left rows under the fixture's ids, and a stored prepay id is refused a second time.
        db_->Exec(kClean);
        db_->Exec(kFixture);
    }

    static std::string One(const std::string& sql) {
        auto col = testsupport::ColumnText(*db_, sql);
        return col.empty() ? "<none>" : col.front();
    }
    // The code of the coded error f throws (0: none thrown).
    static int64_t CodeOf(const std::function<void()>& f) {
        // Only coded errors are turned into a number. Any other exception passes through and fails
        // the test, so a plain runtime_error cannot be mistaken for "none thrown".
        try {
            f();
        } catch (const xerror::Error& e) {
            return e.Code();
        }
        return 0;
    }
    // Keeps the list's order, so comparing the ids also checks the sorting.
    static std::vector<std::string> Ids(const std::vector<dao::Order>& list) {
        std::vector<std::string> ids;
        for (const auto& o : list) ids.push_back(o.MallOrder.OrderId);
        return ids;
    }

    model::Context ctx_ = model::Context::Background();
    // Bound when the fixture object is built, once for each test and after SetUpTestSuite, so the
    // services are already registered by then.
    service::mall::IOrder& orders_ = service::mall::Order();
    service::mall::IPrepay& prepays_ = service::mall::Prepay();
};

TEST_F(OrderRecords, ConversionIntoTheTransactionCurrency) {
    // Rates carrying the third place show the two roundings of 1.00: half away from zero for
    // prices, down for discounts.
    db_->Exec(
        "INSERT INTO mall_prepay_details (prepay_id, detail_id, exchange_rate, trans_amount, trans_currency)"
        " VALUES ('PR', 'R-5', 1.235, 1, 'X'), ('PR', 'R-9', 1.239, 1, 'X');"
        "INSERT INTO mall_order (order_id, member_id, status) VALUES ('R-5', 7, 'ORDER_WAIT_SHIP'),"
        " ('R-9', 7, 'ORDER_WAIT_SHIP');"
        "INSERT INTO mall_order_items (order_id, num, price, discount) VALUES ('R-5', 1, 1, 1), ('R-9', 1, "
        "1, 1)");
    // 1.235 is the tie: the price goes up to 1.24 and the discount down to 1.23. 1.239 shows that
    // the discount is cut, not rounded, as the nearest value would be 1.24. The prepay id PR has
    // no row in mall_prepay, so the conversion needs only the detail.
    struct Case {
        const char* orderId;
        double price, discount;
    } cases[] = {{"R-5", 1.24, 1.23}, {"R-9", 1.24, 1.23}};
    for (const auto& c : cases) {
        auto o = orders_.GetMemberOrderTransInfo(ctx_, 7, c.orderId);
        ASSERT_EQ(o.OrderItem.size(), 1u) << c.orderId;
        EXPECT_DOUBLE_EQ(o.OrderItem[0].Price, c.price) << c.orderId;
        EXPECT_DOUBLE_EQ(o.OrderItem[0].Discount, c.discount) << c.orderId;
    }

    // At 7.2: shipping, lines and their tax rounded to 2 places; payment the transaction amount.
    auto o = orders_.GetMemberOrderTransInfo(ctx_, 7, "O-31");
    EXPECT_DOUBLE_EQ(o.MallOrder.PostFee, 8.86);  // 8.856
    // Taken from the detail's trans_amount, not worked out from the order's payment, so it agrees
    // with what the prepay asks the member to pay.
    EXPECT_DOUBLE_EQ(o.MallOrder.Payment, 72.86);
    EXPECT_DOUBLE_EQ(o.TransAmount, 72.86);
    EXPECT_EQ(o.TransCurrency, "CNY");
    ASSERT_EQ(o.OrderItem.size(), 2u);
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Price, 36.43);         // 36.432
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TotalPayment, 72.86);  // 72.864
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TaxFee, 0.5);          // 0.504
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Discount, 2.37);       // 2.376 rounded down

    // No detail, another member's order, no order: NO_DATA.
    db_->Exec("INSERT INTO mall_order (order_id, member_id) VALUES ('O-40', 7)");
    // The three ids fail for different reasons: O-40 has an order row but no detail, O-81 belongs
    // to member 8, and O-99 is in no table. All give the same code, so the code does not tell a
    // member that another's order exists.
    for (auto [member, id] :
         std::vector<std::pair<int64_t, std::string>>{{7, "O-40"}, {7, "O-81"}, {7, "O-99"}})
        EXPECT_EQ(CodeOf([&] { orders_.GetMemberOrderTransInfo(ctx_, member, id); }), 2201) << id;
}

TEST_F(OrderRecords, MembersOrderList) {
    // The fixture leaves these columns unset. With values in them the conversion shows: 12.35 at
    // 7.2 is 88.92, 0.1 is 0.72, 0.05 is 0.36.
    db_->Exec(
        "UPDATE mall_order SET total_count = 12.35, discount = 0.33, tax_fee = 0.07, post_fee_tax = 0.1,"
        " insurance_fee = 0.05, insurance_tax = 0.01 WHERE order_id = 'O-31'");
    // An empty status is not "every order": member 7 has six, and the four still waiting for
    // payment are left out. They have to be asked for by their status, as done further down.
    auto paid = orders_.GetAllByMemberId(ctx_, 7, "");
    EXPECT_EQ(Ids(paid), (std::vector<std::string>{"O-32", "O-31"}));  // newest first, none unpaid
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.Payment, 72.86);
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.PostFee, 8.86);
    EXPECT_EQ(paid[1].OrderItem.size(), 2u);
    // The member sees every amount in the currency the order is paid in, and which one it is.
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.TotalCount, 88.92);  // 88.92
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.Discount, 2.37);     // 2.376 rounded down
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.TaxFee, 0.5);        // 0.504
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.PostFeeTax, 0.72);
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.InsuranceFee, 0.36);
    EXPECT_DOUBLE_EQ(paid[1].MallOrder.InsuranceTax, 0.07);  // 0.072
    EXPECT_EQ(paid[1].MallOrder.Currency, "CNY");
    EXPECT_EQ(paid[1].TransCurrency, "CNY");
    EXPECT_DOUBLE_EQ(paid[1].TransAmount, 72.86);
    EXPECT_DOUBLE_EQ(paid[1].OrderItem[0].Price, 36.43);
    // The console's and the after-sale's conversion leaves the order row's own amounts.
    EXPECT_DOUBLE_EQ(orders_.GetMemberOrderTransInfo(ctx_, 7, "O-31").MallOrder.TotalCount, 12.35);

    auto unpaid = orders_.GetAllByMemberId(ctx_, 7, "ORDER_WAIT_PAYMENT");
    // O-22 and O-21 share a create time, and so do O-12 and O-11. The expected list therefore
    // fixes the tie too: the row stored later comes first.
    EXPECT_EQ(Ids(unpaid), (std::vector<std::string>{"O-22", "O-21", "O-12", "O-11"}));
    // Member 8's other order, O-82, is unpaid and so left out.
    EXPECT_EQ(Ids(orders_.GetAllByMemberId(ctx_, 8, "")), (std::vector<std::string>{"O-81"}));
    EXPECT_EQ(orders_.GetByOrderId(ctx_, 7, "O-31").OrderItem.size(), 2u);
    EXPECT_EQ(CodeOf([&] { orders_.GetByOrderId(ctx_, 7, "O-81"); }), 2201);
    // A member without orders gets the NO_DATA code, not an empty list, so callers have to handle
    // the error.
    EXPECT_EQ(CodeOf([&] { orders_.GetAllByMemberId(ctx_, 9, ""); }), 2201);

    // One order without its prepay detail fails the list.
    db_->Exec("INSERT INTO mall_order (order_id, member_id, status) VALUES ('O-40', 7, 'ORDER_WAIT_SHIP')");
    // The whole call fails although O-31 and O-32 could still be converted; a caller gets the full
    // list or none of it.
    EXPECT_EQ(CodeOf([&] { orders_.GetAllByMemberId(ctx_, 7, ""); }), 2201);
}

// A member's whole list is read a slice at a time, several slices at once: with one id a
// statement it is the same list, newest first, each order with its lines and in its currency.
TEST_F(OrderRecords, MembersWholeListInSlices) {
    // Sets the global limit for this test only. The destructor puts the old value back even when
    // an assertion returns early or a call throws; otherwise every later test in the process would
    // run with slices of one.
    struct Per {
        size_t was = std::exchange(db::idsPerStatement, 1);
        ~Per() { db::idsPerStatement = was; }
    } per;
    // Four orders at one id a statement make four slices. The list has to come out in the same
    // order as when it is read whole, however the slices finish.
    EXPECT_EQ(Ids(orders_.GetAllByMemberId(ctx_, 7, "ORDER_WAIT_PAYMENT")),
              (std::vector<std::string>{"O-22", "O-21", "O-12", "O-11"}));
    auto paid = orders_.GetAllByMemberId(ctx_, 7, "");
    EXPECT_EQ(Ids(paid), (std::vector<std::string>{"O-32", "O-31"}));
    // The checks below index paid[1]. The comparison above is an EXPECT and does not stop the test
    // on a shorter list, so the size is asserted.
    ASSERT_EQ(paid.size(), 2u);
    EXPECT_EQ(paid[1].OrderItem.size(), 2u);
    EXPECT_EQ(paid[1].TransCurrency, "CNY");
    EXPECT_DOUBLE_EQ(paid[1].TransAmount, 72.86);
}

TEST_F(OrderRecords, UnpaidPrepaysOfAMember) {
    auto groups = prepays_.GetFullPrepayDetails(ctx_, 7);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].PrepayId, "P2");  // newest first; P3 is paid
    EXPECT_EQ(groups[1].PrepayId, "P1");
    // The group carries the orders' status name, not the PREPAID stored in the prepay row.
    for (const auto& g : groups) EXPECT_EQ(g.Status, "ORDER_WAIT_PAYMENT");
    // The sum of the details' transaction amounts: 7.2 + 14.4 for P2, and 72 + 36 = 108 for P1.
    // Shipping is not added on top, although the orders of P1 have a post fee.
    EXPECT_DOUBLE_EQ(groups[0].Amount, 21.6);
    EXPECT_DOUBLE_EQ(groups[1].Amount, 108);
    // The groups run newest first, but within a group the orders stand as their details were
    // stored, O-11 before O-12. That is the reverse of the member's order list.
    ASSERT_EQ(Ids(groups[1].OrderList), (std::vector<std::string>{"O-11", "O-12"}));
    EXPECT_DOUBLE_EQ(groups[1].OrderList[0].MallOrder.Payment, 72);
    EXPECT_EQ(groups[1].OrderList[0].TransCurrency, "CNY");
    ASSERT_EQ(groups[1].OrderList[0].OrderItem.size(), 1u);
    // Every amount in the currency to pay in, the transaction amount and currency named.
    EXPECT_DOUBLE_EQ(groups[1].OrderList[0].TransAmount, 72);
    EXPECT_EQ(groups[1].OrderList[0].MallOrder.Currency, "CNY");
    // A post fee of 1 at rate 7.2; the line below has a price of 10 and gives 72.
    EXPECT_DOUBLE_EQ(groups[1].OrderList[0].MallOrder.PostFee, 7.2);
    EXPECT_DOUBLE_EQ(groups[1].OrderList[0].OrderItem[0].Price, 72);
    EXPECT_DOUBLE_EQ(groups[1].OrderList[0].OrderItem[0].TotalPayment, 72);
    EXPECT_EQ(CodeOf([&] { prepays_.GetFullPrepayDetails(ctx_, 9); }), 2201);

    // groups[0] is P2, whose orders have no lines in the fixture, so it can show that an empty
    // order_item is left out.
    auto j = rec::ToJson(groups[0]);
    EXPECT_EQ(j.size(), 4u);
    EXPECT_TRUE(j.contains("order_list") && j["order_list"][0].contains("trans_currency"));
    EXPECT_FALSE(j["order_list"][0].contains("order_item"));  // left out when empty

    // The running sum is rounded after each addition: 0.005 + 0.005 gives 0.02. The column
    // keeps two places, so it is widened for this case.
    db_->Exec(
        "ALTER TABLE mall_prepay_details MODIFY trans_amount decimal(12,4) NOT NULL DEFAULT 0;"
        "UPDATE mall_prepay_details SET trans_amount = 0.005 WHERE prepay_id = 'P2'");
    groups = prepays_.GetFullPrepayDetails(ctx_, 7);
    // Put back before anything is checked, because the cleaning between tests does not undo a
    // changed column.
    db_->Exec("ALTER TABLE mall_prepay_details MODIFY trans_amount decimal(12,2) NOT NULL DEFAULT 0");
    // The first 0.005 rounds to 0.01, and 0.01 + 0.005 = 0.015 rounds to 0.02. Rounding only the
    // final sum, 0.01, would give 0.01.
    EXPECT_DOUBLE_EQ(groups[0].Amount, 0.02);

    // A detail whose order is missing fails with its plain text.
    db_->Exec("INSERT INTO mall_prepay_details (prepay_id, detail_id) VALUES ('P1', 'O-13')");
    // The coded handler stands first, so a coded error is reported with its code and cannot pass
    // for the plain one expected here.
    try {
        prepays_.GetFullPrepayDetails(ctx_, 7);
        ADD_FAILURE() << "no error";
    } catch (const xerror::Error& e) {
        ADD_FAILURE() << e.Code();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "O-13 order list does not exist");
    }
    // The prepays and details are still there, but now none of their orders is. That gives
    // NO_DATA, whereas a single missing order among others gives the plain text above.
    db_->Exec("DELETE FROM mall_order WHERE member_id = 7");
    EXPECT_EQ(CodeOf([&] { prepays_.GetFullPrepayDetails(ctx_, 7); }), 2201);
}

TEST_F(OrderRecords, Pagination) {
    // The defaults, page 1 of ten rows without conditions or sorting, are within the limits, so
    // each case below changes only what it is about.
    auto cond = [](std::vector<input::WithCond> conds, std::string asc = "", std::string desc = "",
                   int64_t page = 1, int64_t rows = 10) {
        input::OrderPagingCond c;
        c.Conds = std::move(conds);
        c.Asc = std::move(asc);
        c.Desc = std::move(desc);
        c.PageNo = page;
        c.Rows = rows;
        return c;
    };
    // EXPECT_THROW looks only at the type, so the inner handler checks the text and throws the
    // error on.
    EXPECT_THROW(
        {
            try {
                orders_.Pagination(ctx_, nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "分页条件为空");
                throw;
            }
        },
        std::runtime_error);

    // 501 and 101 are the first values past their limits. An "in" list is refused with one value,
    // where "eq" does the job, and with eleven; two values are accepted further down. In the
    // integer checks the message opens with the offending value, not the field: of "7,1x" it names
    // 1x.
    struct Refusal {
        input::OrderPagingCond cond;
        std::string text;
    } refusals[] = {
        {cond({}, "order_id", "payment"), "排序字段只能有一个"},
        {cond({}, "", "", 501), "页码须在1到500之间"},
        {cond({}, "", "", 1, 101), "每页数量须在1到100之间"},
        {cond({{"user_note", "eq", "x"}}), "user_note字段不可作为查询条件，可查询的字段：order_id, status, pay_way_id, shop_id, member_id, "
         "create_time"},
        {cond({{"member_id", "eq", "12a"}}), "12a字段条件值须为整数"},
        {cond({{"member_id", "in", "7,1x"}}), "1x字段条件值须为整数"},
        {cond({{"shop_id", "in", "5"}}), "shop_id字段条件值唯一,请合理选择条件符"},
        {cond({{"shop_id", "in", "1,2,3,4,5,6,7,8,9,10,11"}}), "shop_id字段条件值过多,拒绝此查询"},
        {cond({{"order_id", "xx", "O-1"}}), "条件符不支持:xx"},
    };
    for (const auto& r : refusals) {
        try {
            orders_.Pagination(ctx_, &r.cond);
            ADD_FAILURE() << r.text;
        } catch (const std::runtime_error& e) {
            // r.text is a std::string, so this compares the characters and not two pointers. The
            // whole message has to match, including the list of fields that can be queried.
            EXPECT_EQ(e.what(), r.text);
        }
    }

    // Were % and _ taken as wildcards, "50%" and "X50_" would each match all three ids. One hit
    // for each shows that they are escaped. The rows belong to member 9, so they also turn up in
    // the "integer in" case.
    db_->Exec("INSERT INTO mall_order (order_id, member_id) VALUES ('X50%1', 9), ('X5001', 9), ('X50_1', 9)");
    // ids is the page asked for, total the count over all pages. Member 7's payments in descending
    // order are 10.12, 10, 5, 3, 2, 1, so the second page of two holds 5 and 3, O-12 and O-32,
    // with a total of 6. The blank condition in that case is skipped. The order expected in
    // "integer in" relies on the column's collation, which puts % before the digits and _ after
    // them.
    struct Page {
        const char* name;
        input::OrderPagingCond cond;
        std::vector<std::string> ids;
        int64_t total;
    } pages[] = {
        {"like matches % itself", cond({{"order_id", "like", "50%"}}), {"X50%1"}, 1},
        {"rlike matches _ itself", cond({{"order_id", "rlike", "X50_"}}), {"X50_1"}, 1},
        {"llike", cond({{"order_id", "llike", "-11"}}), {"O-11"}, 1},
        {"in", cond({{"order_id", "in", "O-31,O-81"}}, "order_id"), {"O-31", "O-81"}, 2},
        {"integer in",
         cond({{"member_id", "in", "8,9"}}, "", "order_id"),
         {"X50_1", "X5001", "X50%1", "O-82", "O-81"},
         5},
        {"and, descending payment, second page",
         cond({{"member_id", "eq", "7"}, {"shop_id", "gte", "1"}, {}}, "", "payment", 2, 2),
         {"O-12", "O-32"},
         6},
        {"ascending", cond({{"status", "eq", "ORDER_WAIT_SHIP"}}, "create_time"), {"O-31", "O-81"}, 2},
        {"times",
         cond({{"create_time", "lt", "2026-01-02"}, {"pay_way_id", "lte", "0"}}),
         {"O-12", "O-11"},
         2},
    };
    for (const auto& p : pages) {
        auto [list, total] = orders_.Pagination(ctx_, &p.cond);
        EXPECT_EQ(Ids(list), p.ids) << p.name;
        EXPECT_EQ(total, p.total) << p.name;
    }
    auto withItems = cond({{"order_id", "eq", "O-31"}});
    EXPECT_EQ(orders_.Pagination(ctx_, &withItems).first[0].OrderItem.size(), 2u);
    // Six orders at two a page fill three pages. The fourth is answered with NO_DATA, not with an
    // empty list and a total.
    auto empty = cond({{"member_id", "eq", "7"}}, "", "", 4, 2);
    EXPECT_EQ(CodeOf([&] { orders_.Pagination(ctx_, &empty); }), 2201);
}

TEST_F(OrderRecords, ExistAnswersFalseWhenTheReadFails) {
    EXPECT_TRUE(orders_.Exist(ctx_, "O-11"));
    EXPECT_FALSE(orders_.Exist(ctx_, "O-99"));
    // Taking the table away makes the read itself fail. The name is put back before the check,
    // since the next test's cleaning needs the table. A false from Exist thus means "not found or
    // not readable", and a caller cannot tell which.
    db_->Exec("RENAME TABLE mall_order TO mall_order_away");
    const bool exists = orders_.Exist(ctx_, "O-11");
    db_->Exec("RENAME TABLE mall_order_away TO mall_order");
    EXPECT_FALSE(exists);
}

TEST_F(OrderRecords, OrderRowsAndItemsInOneStatement) {
    entity::MallOrder a, b;
    a.OrderId = "N-1", a.MemberId = 7, a.Payment = 1.5;
    b.OrderId = "N-2", b.MemberId = 7;
    orders_.Insert(ctx_, a);
    orders_.InsertMulti(ctx_, {b});
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order WHERE order_id IN ('N-1', 'N-2')"), "2");

    entity::MallOrderItems l1, l2, l3;
    l1.OrderId = "N-1", l1.Title = "one";
    l2.OrderId = "N-2", l2.Title = "two";
    l3.OrderId = "N-2", l3.Title = "three";
    // The counter keeps running, so only the difference counts: three lines of two orders go in
    // with one statement.
    const auto before = db::Model::StatementsRun();
    service::mall::OrderItem().Insert(ctx_, {l1, l2, l3});
    EXPECT_EQ(db::Model::StatementsRun() - before, 1u);
    // Sorted by id, which shows that the lines get their ids in the order of the list.
    EXPECT_EQ(One("SELECT GROUP_CONCAT(CONCAT(order_id, ':', title) ORDER BY id) FROM mall_order_items WHERE "
                  "order_id LIKE 'N-%'"),
              "N-1:one,N-2:two,N-2:three");

    // A batch holding an existing id writes none of its lines.
    l1.Title = "again";
    // Only the second line collides with a stored id. The first would be acceptable alone, so its
    // absence shows that the batch is written whole or not at all.
    l2.Id = std::stoull(One("SELECT MIN(id) FROM mall_order_items"));
    EXPECT_EQ(CodeOf([&] { service::mall::OrderItem().Insert(ctx_, {l1, l2}); }), 2202);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_order_items WHERE title = 'again'"), "0");

    // Status writes of a list of orders, conditional on the status they start from.
    db::Data closed{{"status", "ORDER_CLOSED"}};
    // O-31 is already waiting to ship, so the condition passes over it and two of the three rows
    // change. The caller learns from the count, not from an error, that some orders had moved on.
    EXPECT_EQ(orders_.UpdateByOrderIds(ctx_, {"O-11", "O-12", "O-31"}, closed, "ORDER_WAIT_PAYMENT"), 2);
    EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = 'O-31'"), "ORDER_WAIT_SHIP");
}

TEST_F(OrderRecords, PayingFlows) {
    entity::MallPayingFlow f;
    f.OrderId = "O-11", f.PayingId = "PAY-1";
    orders_.CreatePayingFlow(ctx_, f);
    // A new flow starts with status 0, an empty transaction id and no paid time. IFNULL is needed
    // because CONCAT gives NULL as soon as one part is NULL.
    EXPECT_EQ(
        One("SELECT CONCAT(status, '/', transaction_id, '/', IFNULL(paid_time, '-')) FROM mall_paying_flow"),
        "0//-");
    // Another order under the same paying id: the id alone decides that it is a duplicate.
    f.OrderId = "O-12";
    EXPECT_EQ(CodeOf([&] { orders_.CreatePayingFlow(ctx_, f); }), 2202);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_paying_flow"), "1");

    db::Data paid{{"status", 1}, {"transaction_id", "T-1"}};
    EXPECT_EQ(orders_.UpdatePayingFlow(ctx_, "PAY-1", paid, 0), 1);
    // A different transaction id makes the replay a real change. With the same values MySQL could
    // report 0 rows even if the condition on status 0 were missing.
    paid.Set("transaction_id", "T-2");
    EXPECT_EQ(orders_.UpdatePayingFlow(ctx_, "PAY-1", paid, 0), 0);  // a replay changes nothing
    EXPECT_EQ(One("SELECT transaction_id FROM mall_paying_flow"), "T-1");
}

TEST_F(OrderRecords, PrepayInsertAndReads) {
    dao::PrepayList p;
    p.Prepay.PrepayId = "P9", p.Prepay.SerialId = "S9", p.Prepay.MemberId = 9, p.Prepay.Status = "PREPAID";
    entity::MallPrepayDetails d;
    d.PrepayId = "P9", d.DetailId = "O-91", d.SubSerialId = "SS-91", d.TransAmount = 3.5;
    p.Details = {d};
    prepays_.Insert(ctx_, p);
    auto read = prepays_.GetPrepayDetailsByPrepayId(ctx_, "P9");
    EXPECT_EQ(read.Prepay.SerialId, "S9");
    ASSERT_EQ(read.Details.size(), 1u);
    EXPECT_DOUBLE_EQ(read.Details[0].TransAmount, 3.5);
    EXPECT_EQ(prepays_.GetBySerialID(ctx_, "S9").PrepayId, "P9");
    EXPECT_EQ(prepays_.GetPrepayDetailsBySubSerialID(ctx_, "SS-91").DetailId, "O-91");
    EXPECT_EQ(prepays_.GetPrepayDetailsByDetailID(ctx_, "O-91").SubSerialId, "SS-91");
    EXPECT_EQ(prepays_.UpdatePrepayDetailByDetailId(ctx_, "O-91", {{"sub_serial_id", "SS-92"}}), 1);
    EXPECT_EQ(prepays_.GetPrepayDetailsBySubSerialID(ctx_, "SS-92").DetailId, "O-91");

    // The prepay's own fields stand at the top level of the JSON, next to details, not under a key
    // of their own.
    auto j = rec::ToJson(prepays_.GetPrepayDetailsByPrepayId(ctx_, "P1"));
    EXPECT_EQ(j["prepay_id"], "P1");
    EXPECT_EQ(j["details"].size(), 2u);
    EXPECT_FALSE(rec::ToJson(dao::PrepayList{}).contains("details"));

    // Each read of a single record reports an unknown id as NO_DATA; none returns a blank record.
    for (auto f : std::vector<std::function<void()>>{
             [&] { prepays_.GetByPrepayId(ctx_, "P0"); }, [&] { prepays_.GetBySerialID(ctx_, "S0"); },
             [&] { prepays_.GetPrepayDetailsByPrepayId(ctx_, "P0"); },
             [&] { prepays_.GetPrepayDetailsBySubSerialID(ctx_, "SS-0"); },
             [&] { prepays_.GetPrepayDetailsByDetailID(ctx_, "O-0"); }})
        EXPECT_EQ(CodeOf(f), 2201);

    // A prepay id already stored: neither the details nor the row are written.
    p.Details[0].DetailId = "O-93";
    // The detail id is new, so the refusal comes from the prepay row. That O-93 is absent
    // afterwards shows that the two inserts stand or fall together.
    EXPECT_EQ(CodeOf([&] { prepays_.Insert(ctx_, p); }), 2202);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_prepay_details WHERE detail_id = 'O-93'"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_prepay WHERE prepay_id = 'P9'"), "1");
}

TEST_F(OrderRecords, PrepaysToClose) {
    // The counts below have to be exact, and the fixture's P1, unpaid and ended at 10:30, would
    // otherwise be among the prepays to close.
    db_->Exec("DELETE FROM mall_prepay; DELETE FROM mall_prepay_details;");
    const auto at = utility::DateTime::Parse("2026-01-01 12:00:00").value();
    EXPECT_EQ(CodeOf([&] { prepays_.GetShouldBeClosedList(ctx_, at, 50); }), 2201);
    // 52 unpaid prepays ended at or before the time, one ending after it, one closed before it.
    std::string rows;
    // C0 alone ends exactly at 12:00:00, the time asked about; the other 51 end an hour before. C0
    // is also the one that gets two details.
    for (int i = 0; i < 52; ++i)
        rows += std::string(i ? "," : "") + "('C" + std::to_string(i) + "', 'PREPAID', '2026-01-01 " +
                (i ? "11:00:00" : "12:00:00") + "')";
    db_->Exec("INSERT INTO mall_prepay (prepay_id, status, end_time) VALUES " + rows +
              ", ('LATE', 'PREPAID', '2026-01-01 12:00:01'), ('DONE', 'CLOSED', '2026-01-01 10:00:00');"
              "INSERT INTO mall_prepay_details (prepay_id, detail_id) VALUES ('C0', 'D0'), ('C0', 'D1');");
    auto list = prepays_.GetShouldBeClosedList(ctx_, at, 50);
    EXPECT_EQ(list.size(), 50u);
    // A limit above the number of matches gives all 52, which shows that 50 was the limit at work
    // and that LATE and DONE are not counted.
    EXPECT_EQ(prepays_.GetShouldBeClosedList(ctx_, at, 60).size(), 52u);
    // Leaves C0 as the only unpaid prepay, so the next read tests the boundary by itself.
    db_->Exec("UPDATE mall_prepay SET status = 'CLOSED' WHERE prepay_id <> 'C0'");
    list = prepays_.GetShouldBeClosedList(ctx_, at, 50);
    ASSERT_EQ(list.size(), 1u);  // the end time equal to the time counts
    EXPECT_EQ(list[0].Details.size(), 2u);
}

TEST_F(OrderRecords, ConditionalPrepayStatusWrites) {
    db::Data closed{{"status", "CLOSED"}};
    EXPECT_EQ(prepays_.UpdateByPrepayId(ctx_, "P1", closed, "PREPAID"), 1);
    EXPECT_EQ(prepays_.UpdateByPrepayId(ctx_, "P3", closed, "PREPAID"), 0);
    EXPECT_EQ(One("SELECT status FROM mall_prepay WHERE prepay_id = 'P3'"), "COMPLETED");
    // P1 was closed by the first write of this test and P3 is completed, so neither still has the
    // status asked for.
    EXPECT_EQ(prepays_.UpdateByPrepayIds(ctx_, {"P1", "P2", "P3"}, closed, "PREPAID"), 1);  // P2 alone
    EXPECT_EQ(prepays_.UpdateByPrepayId(ctx_, "P8", {{"serial_id", "S8b"}}), 1);            // no condition
}

// The paid notification and the close job race for each unpaid prepay and its orders: each
// prepay ends in exactly one of the two states, and its orders follow the one that won.
TEST_F(OrderRecords, ConcurrentStatusWritesChangeEachRowOnce) {
    // Three writers pay and three close. All walk the prepays in the same order, so they keep
    // meeting at the same row.
    constexpr int kPrepays = 20, kWriters = 6;
    std::string prepays, orders;
    for (int i = 0; i < kPrepays; ++i) {
        const std::string n = std::to_string(i);
        prepays += std::string(i ? "," : "") + "('R" + n + "', 'PREPAID')";
        orders += std::string(i ? "," : "") + "('RO" + n + "', 'ORDER_WAIT_PAYMENT')";
    }
    db_->Exec("INSERT INTO mall_prepay (prepay_id, status) VALUES " + prepays +
              "; INSERT INTO mall_order (order_id, status) VALUES " + orders);
    std::atomic<int> wins{0}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            // Each thread has a context of its own. Inside the transaction the services get tx,
            // not ctx, so that both updates belong to it.
            auto ctx = model::Context::Background();
            const bool pays = w % 2 == 0;
            for (int i = 0; i < kPrepays; ++i) {
                const std::string n = std::to_string(i);
                try {
                    db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
                        db::Data prepay{{"status", pays ? "COMPLETED" : "CLOSED"}};
                        // The conditional update picks the winner. InnoDB holds the row's lock
                        // until the commit, so a rival waits, then finds the status changed, gets
                        // 0 and leaves the order alone. All writers take the prepay before the
                        // order; taking them in differing orders could deadlock.
                        if (service::mall::Prepay().UpdateByPrepayId(tx, "R" + n, prepay, "PREPAID") == 0)
                            return;
                        db::Data order{{"status", pays ? "ORDER_WAIT_SHIP" : "ORDER_CLOSED"}};
                        // Whoever won the prepay must also find its order unpaid. Otherwise the
                        // throw abandons the transaction, so the prepay is not left changed
                        // without its order.
                        if (service::mall::Order().UpdateByOrderIds(tx, {"RO" + n}, order,
                                                                    "ORDER_WAIT_PAYMENT") != 1)
                            throw std::runtime_error("order already moved");
                        ++wins;
                    });
                } catch (const std::exception&) {
                    // An exception that left the thread's function would end the whole process, so
                    // it is counted here and checked after the join.
                    ++failures;
                }
            }
        });
    // The threads use the counters by reference, so all must have finished before the counters are
    // read or go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wins.load(), kPrepays);
    // R7 belongs to RO7: the prefix is cut off and put on anew. Only the two matching pairs of
    // states are counted, so a prepay closed with its order waiting to ship would make the count
    // fall short of 20.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_prepay p JOIN mall_order o ON o.order_id = CONCAT('RO', "
                  "SUBSTRING(p.prepay_id, 2)) WHERE p.prepay_id LIKE 'R%' AND ((p.status = 'COMPLETED' AND "
                  "o.status = 'ORDER_WAIT_SHIP') OR (p.status = 'CLOSED' AND o.status = 'ORDER_CLOSED'))"),
              std::to_string(kPrepays));
}

TEST_F(OrderRecords, RechargeSlips) {
    auto& r = service::mall::Recharge();
    entity::MallRechargeSlip s;
    s.ShopId = 3, s.RechargeId = "RC-1", s.Amount = 12.5, s.Status = "pending";
    s.EndTime = utility::DateTime::Parse("2026-02-01 00:00:00");
    r.Save(ctx_, s);
    auto got = r.GetByRechargeID(ctx_, "RC-1");
    EXPECT_EQ(got.ShopId, 3);
    EXPECT_DOUBLE_EQ(got.Amount, 12.5);
    EXPECT_EQ(got.EndTime->Format(), "2026-02-01 00:00:00");
    // The paid time was never set and comes back as an empty optional, so a caller has to test it
    // before use.
    EXPECT_FALSE(got.PaidTime.has_value());
    // No status condition is given here, unlike the conditional prepay and order writes; the count
    // tells that the slip was found and changed.
    EXPECT_EQ(r.UpdateByRechargeID(ctx_, "RC-1", {{"status", "completed"}}), 1);
    EXPECT_EQ(r.GetByRechargeID(ctx_, "RC-1").Status, "completed");
    EXPECT_EQ(CodeOf([&] { r.GetByRechargeID(ctx_, "RC-0"); }), 2201);
    EXPECT_TRUE(r.Paging(ctx_, 3, 1, 10).empty());
}

}  // namespace
}  // namespace orderrecords_records_test
