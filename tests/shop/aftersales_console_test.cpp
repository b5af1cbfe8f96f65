// The console's after-sales of shops A and B over the real server: the list, the open/close
// switch and the refund, with a loopback fake payment gateway; the storefront order in its
// payment currency that the refund reads. Real database, Redis and Redis-streams queue.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/orderdomain/notify/sign.h"
#include "app/domain/orderdomain/refund/aftersale.h"
#include "app/model/context.h"
#include "app/service/mall/aftersale.h"
#include "app/service/mall/order.h"
#include "tests/payment/payment_env.h"
#include "tests/shop/shop_env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace aftersalestest {
namespace {

using testsupport::FakeHttpServer;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// Covers the tables these tests fill, and runs both before and after each test. A leftover sale
// would change the exact totals that the list tests expect.
constexpr const char* kWipe =
    "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay_details;"
    "DELETE FROM mall_after_sales; DELETE FROM mall_aftersale_items; DELETE FROM mall_order_flow_outbox;"
    "DELETE FROM mall_refund_request; DELETE FROM mall_stockchange_log;";
// The gateway is also asked for an access token on another path; counting by this one leaves those
// calls out.
constexpr const char* kRefund = "/v1/api/order/refund";

// What the fake gateway does with a refund request.
// NotifyFirst: the gateway posts the signed refunded notification before it answers.
// Garbage: the gateway answers what cannot be read (it may have taken the refund).
enum class Gateway { Accept, Refuse, Hang, NotifyFirst, Garbage };

// Tests put orders and after-sales straight into the tables, act through the console's endpoints,
// and then read the outcome from three places: the rows, the order_flow stream, and the requests
// the fake gateway recorded. The three together show whether an order moved, whether that was
// announced, and whether money was asked for.
class AfterSalesConsole : public Shops {
protected:
    void SetUp() override {
        // Set before Shops::SetUp, which brings up the server with them. The values return in the
        // checks: merchant "777" in the refund request, "sec-1" as the key NotifyRefunded signs
        // with, and the domain below at the front of the callback address.
        extraYaml_ =
            "pay:\n  defaultMchId: \"777\"\n  defaultAppId: \"app-1\"\n  defaultAppSecret: \"sec-1\"\n"
            "  gatewayUrl: \"https://gw.test\"\n";
        serverYaml_ = "  domain: \"https://shop.test\"\n";
        Shops::SetUp();
        db_->Exec(kWipe);
        // The stream is not part of the database, so wiping the tables does not empty it;
        // announcements left there would be read as this test's own.
        ClearStream("order_flow");
        paytest::Route({{"gw.test", &gateway_}});
    }
    void TearDown() override {
        // The routing belongs to the HTTP client and not to this object. Left in place, it would
        // point at a fake gateway that is destroyed with the fixture.
        httpclient::SetRouting({});
        extraYaml_.clear();
        serverYaml_.clear();
        db_->Exec(kWipe);
        ClearStream("order_flow");
    }

    static void AddOrder(const std::string& id, int64_t shop, const std::string& status, bool detail = true) {
        // The prepay row's detail_id is the order id, and its sub_serial_id "sub-<id>" is the
        // number the gateway knows the order by. With `detail` false that row is left out, which
        // gives an order whose payment cannot be confirmed.
        db_->Exec("INSERT INTO mall_order (order_id, shop_id, member_id, status, payment) VALUES ('" + id +
                  "', " + std::to_string(shop) + ", 7, '" + status + "', 100)");
        if (detail)
            db_->Exec(
                "INSERT INTO mall_prepay_details (prepay_id, detail_id, trans_currency, exchange_rate, "
                "trans_amount, sub_serial_id) VALUES ('p-" +
                id + "', '" + id + "', 'EUR', 1, 100, 'sub-" + id + "')");
    }
    // An after-sale of the shop with one line; `created` orders the list.
    static void AddSale(const std::string& id, int64_t shop, const std::string& order,
                        const std::string& status = "processing",
                        const std::string& created = "2026-02-01 10:00:00") {
        // Nothing checks that the order exists or belongs to the same shop, and the tests use this
        // to build mismatched sales. The refund of 12.50 is the amount the gateway checks expect
        // as "12.5".
        db_->Exec(
            "INSERT INTO mall_after_sales (after_sale_id, order_id, shop_id, refund_amt, status, currency, "
            "create_time, reason) VALUES ('" +
            id + "', '" + order + "', " + std::to_string(shop) + ", 12.50, '" + status + "', 'EUR', '" +
            created +
            "', 'lid broken');"
            "INSERT INTO mall_aftersale_items (after_sale_id, good_id, sku_id, num, amount, title, "
            "create_time) "
            "VALUES ('" +
            id + "', 5, 50, 1, 12.50, 'teapot', '" + created + "')");
    }
    static std::string OrderStatus(const std::string& order) {
        return One("SELECT status FROM mall_order WHERE order_id = '" + order + "'");
    }
    static std::string SaleStatus(const std::string& id) {
        return One("SELECT status FROM mall_after_sales WHERE after_sale_id = '" + id + "'");
    }
    static Json Refund(int64_t shop, const std::string& id) {
        // Asserts nothing and returns the whole reply, so it serves for refusals as well as
        // successes, and from several threads at once.
        return Admin(shop, "/admin/after_sales/refund", {{"after_sale_id", id}});
    }
    size_t Refunds() {
        size_t n = 0;
        for (const auto& r : gateway_.Requests()) n += r.target == kRefund;
        return n;
    }
    // The body of the latest refund request the gateway got.
    Json LastRefund() {
        // Each match overwrites the one before, so the last request remains. With no refund
        // request the result is a null Json.
        Json sent;
        for (const auto& q : gateway_.Requests())
            if (q.target == kRefund) sent = Json::parse(q.body);
        return sent;
    }
    // A record stands for a refund still waiting for its notification. It goes when the
    // notification arrives, when the gateway refuses a refund asked again, or when the order has
    // moved on.
    static int64_t Records() { return std::stoll(One("SELECT COUNT(*) FROM mall_refund_request")); }
    // The statuses announced on the order-flow topic for the order, in order.
    static std::vector<std::string> Announced(const std::string& order) {
        // The stream is shared by all orders, so it is filtered by order id. Comparing the whole
        // list also catches an announcement too many or one in the wrong order.
        std::vector<std::string> out;
        for (const auto& m : Stream("order_flow"))
            if (m["order_id"] == order) out.push_back(m["status"].get<std::string>());
        return out;
    }

    // The gateway's refunded notification of the refund request, signed with the pay secret;
    // the body of the reply.
    static std::string NotifyRefunded(const Json& refund) {
        // Built from a refund request the gateway received: its order_no is the payment's serial
        // number and its refund_no the after-sale id, so the shop has to find its own order from
        // these. The reply "SUCCESS" means the notification was accepted.
        httptest::Request req;
        req.method = "POST";
        req.target = "/notify/refunded";
        req.body = Json{{"order_id", refund["order_no"]},
                        {"attach", "7"},
                        {"refund_no", refund["refund_no"]},
                        {"refunded_time", "2026-02-02 12:00:00"}}
                       .dump();
        // The signature covers this time and the exact body text, so the body is finished before
        // signing and must not be altered afterwards.
        const std::string ts = std::to_string(static_cast<int64_t>(std::time(nullptr)));
        req.headers = {{"Content-Type", "application/json"},
                       {notify::kTimestampHeader, ts},
                       {notify::kSignatureHeader, notify::Sign("sec-1", ts, req.body)}};
        return httptest::Send(port_, req).body;
    }

    // Written by the gateway's handler before it answers, and read by the test once the refund
    // call has returned. It and mode_ are declared before gateway_, so they are built before the
    // handler can run and destroyed after it has gone.
    std::string notified_;
    // Atomic because the test sets it while the fake gateway reads it from a thread of its own.
    std::atomic<Gateway> mode_{Gateway::Accept};
    FakeHttpServer gateway_{
        [this](const HttpExchange& r) {
            // Answered the same in every mode, so that a mode changes just the refund call and a
            // failure cannot come from fetching the token.
            if (r.target == "/v1/open/merchant/authorize")
                return HttpReply{200, R"({"code":0,"data":{"access_token":"tk"}})"};
            switch (mode_.load()) {
                case Gateway::Refuse:
                    // The HTTP status is 200 all the same: the refusal is in the body's code, and
                    // its msg is the text the merchant has to see.
                    return HttpReply{200, R"({"code":4001,"msg":"退款金额超过可退金额"})"};
                case Gateway::Hang:
                    return HttpReply::Hang();
                case Gateway::Garbage:
                    return HttpReply{200, "<html>"};
                case Gateway::NotifyFirst:
                    // Runs while the shop server is still waiting for this reply, so the server
                    // handles the notification in the middle of its own refund call.
                    notified_ = NotifyRefunded(Json::parse(r.body));
                    return HttpReply{200, R"({"code":0,"data":{"order_status":"REFUNDING"}})"};
                default:
                    return HttpReply{200, R"({"code":0,"data":{"order_status":"REFUNDING"}})"};
            }
        },
        true,
        {"gw.test"}};
};

TEST_F(AfterSalesConsole, ListByOrderAndPagedWithinTheShop) {
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1", "processing", "2026-02-01 10:00:00");
    AddSale("AS-2", kShopA, "A-1", "closed", "2026-02-01 11:00:00");
    AddSale("BS-1", kShopB, "A-1");  // the same order id in shop B: never shop A's

    Json r = Admin(kShopA, "/admin/after_sales/list", {{"order_id", "A-1"}, {"page_no", 1}, {"limit", 10}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["total"], 2);
    ASSERT_EQ(r["data"]["list"].size(), 2u);
    const Json& first = r["data"]["list"][0];
    // Asked by order, the list runs from the oldest: AS-1 of 10:00 stands before AS-2 of 11:00.
    // Without an order, as further down, the newest comes first.
    EXPECT_EQ(first["after_sale_id"], "AS-1");
    EXPECT_EQ(first["refund_amt"], 12.5);
    EXPECT_EQ(first["shop_id"], kShopA);
    ASSERT_EQ(first["after_sale_item"].size(), 1u);
    EXPECT_EQ(first["after_sale_item"][0]["title"], "teapot");

    r = Admin(kShopA, "/admin/after_sales/list", {{"order_id", "none"}, {"page_no", 1}, {"limit", 10}});
    EXPECT_EQ(r["code"], 0);
    EXPECT_EQ(r["data"]["total"], 0);
    // No match is a success with an empty array, not null and not an error.
    EXPECT_EQ(r["data"]["list"], Json::array());

    // 25 of shop A's own (with the two above: 27), one a minute.
    for (int i = 0; i < 25; ++i) {
        char at[32];
        // Each row gets a minute of its own, so the order by time has no ties and the expected
        // page is exact.
        std::snprintf(at, sizeof at, "2026-03-01 10:%02d:00", i);
        AddSale("P-" + std::to_string(100 + i), kShopA, "A-9", "processing", at);
    }
    // Newest first, page one holds P-124 to P-115 and page two P-114 to P-105. The two February
    // sales come last. The total counts all 27 rows, not the ten on the page.
    r = Admin(kShopA, "/admin/after_sales/list", {{"page_no", 2}, {"limit", 10}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["total"], 27);
    std::vector<std::string> ids;
    for (const auto& s : r["data"]["list"]) ids.push_back(s["after_sale_id"].get<std::string>());
    std::vector<std::string> want;
    for (int i = 14; i >= 5; --i) want.push_back("P-" + std::to_string(100 + i));  // 11th to 20th newest
    EXPECT_EQ(ids, want);

    r = Admin(kShopB, "/admin/after_sales/list", {{"page_no", 1}, {"limit", 100}});
    EXPECT_EQ(r["data"]["total"], 1);
    // A page past the end answers success with total 0, although the shop does have one
    // after-sale.
    r = Admin(kShopB, "/admin/after_sales/list", {{"page_no", 9}, {"limit", 10}});
    EXPECT_EQ(r["code"], 0);
    EXPECT_EQ(r["data"]["total"], 0);

    // In turn: page number missing, page number below 1, limit above 100, limit missing.
    for (const Json& bad : {Json{{"limit", 10}}, Json{{"page_no", 0}, {"limit", 10}},
                            Json{{"page_no", 1}, {"limit", 101}}, Json{{"page_no", 1}}}) {
        EXPECT_NE(Admin(kShopA, "/admin/after_sales/list", bad)["code"], 0) << bad.dump();
    }
}

// Calls the service directly instead of the endpoint, which refuses a limit above 100 before it
// gets that far. The service must hold the bound by itself.
TEST_F(AfterSalesConsole, PagesHoldAtMostAHundred) {
    std::string rows;
    for (int i = 0; i < 101; ++i) {
        char row[96];
        // The running number becomes hours and minutes, so 75 gives 01:15 and a higher number is
        // always newer. That makes Q-100 the newest row and Q-000 the oldest.
        std::snprintf(row, sizeof row, "%s('Q-%03d', 'B-1', 202, 'processing', '2026-04-01 %02d:%02d:00')",
                      i ? "," : "", i, i / 60, i % 60);
        rows += row;
    }
    db_->Exec("INSERT INTO mall_after_sales (after_sale_id, order_id, shop_id, status, create_time) VALUES " +
              rows);
    model::Context ctx = model::Context::Background();
    auto& sales = service::mall::AfterSale();
    // Limits 0 and 500 both end up as 100. Offset 20 skips Q-100 to Q-081, so that page starts at
    // Q-080; offset 100 leaves only Q-000. The total stays 101 throughout.
    struct Case {
        int64_t limit, offset;
        size_t rows;
        std::string first;  // the newest of the page
    } cases[] = {{0, 0, 100, "Q-100"}, {500, 0, 100, "Q-100"}, {100, 0, 100, "Q-100"},
                 {99, 0, 99, "Q-100"}, {20, 20, 20, "Q-080"},  {20, 100, 1, "Q-000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " from " + std::to_string(c.offset));
        auto [page, total] = sales.Paginate(ctx, kShopB, c.limit, c.offset);
        EXPECT_EQ(total, 101);
        ASSERT_EQ(page.size(), c.rows);
        EXPECT_EQ(page.front().AfterSale.AfterSaleId, c.first);
        // These sales were written without lines, and a sale without lines must still be listed.
        EXPECT_TRUE(page.front().AfterSaleItem.empty());
    }
    // In the service an empty page is a coded error, whether the offset is past the end or the
    // shop has no sales. The console's list above answers success with total 0 instead.
    EXPECT_EQ(paytest::ErrorText([&] { sales.Paginate(ctx, kShopB, 20, 101); }), "<coded 2201>");
    EXPECT_EQ(paytest::ErrorText([&] { sales.Paginate(ctx, kShopA, 20, 0); }), "<coded 2201>");
    // A sale of another shop gives the same error as an empty result, so the reply does not tell
    // that the id exists elsewhere.
    EXPECT_EQ(paytest::ErrorText([&] { sales.GetByAfterSaleId(ctx, kShopA, "Q-001"); }), "<coded 2201>");
    EXPECT_EQ(sales.GetByAfterSaleId(ctx, kShopB, "Q-001").AfterSale.OrderId, "B-1");
}

TEST_F(AfterSalesConsole, SwitchWithinTheShopNeverTouchesAFinishedOne) {
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1");
    AddSale("AS-F", kShopA, "A-1", "finished");
    AddSale("BS-1", kShopB, "B-1");

    Json r = Admin(kShopA, "/admin/after_sales/switch", {{"after_sale_id", "AS-1"}, {"type", "close"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The whole object is compared, so the capital S of "Status" is part of what callers rely on.
    EXPECT_EQ(r["data"], (Json{{"after_sale_id", "AS-1"}, {"Status", "closed"}}));
    EXPECT_EQ(SaleStatus("AS-1"), "closed");
    r = Refund(kShopA, "AS-1");
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "售后单已完成");
    // Nothing of the order open any more: it can be shipped again.
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_WAIT_SHIP");

    // Switching a finished sale, or one of another shop, answers success and changes nothing. The
    // code alone proves nothing here, so the stored status is read each time.
    EXPECT_EQ(
        Admin(kShopA, "/admin/after_sales/switch", {{"after_sale_id", "AS-F"}, {"type", "open"}})["code"], 0);
    EXPECT_EQ(SaleStatus("AS-F"), "finished");
    EXPECT_EQ(
        Admin(kShopA, "/admin/after_sales/switch", {{"after_sale_id", "BS-1"}, {"type", "close"}})["code"],
        0);
    EXPECT_EQ(SaleStatus("BS-1"), "processing");
    // An unknown type and an empty id are refused outright, and AS-1 stays closed.
    EXPECT_NE(
        Admin(kShopA, "/admin/after_sales/switch", {{"after_sale_id", "AS-1"}, {"type", "finish"}})["code"],
        0);
    EXPECT_NE(Admin(kShopA, "/admin/after_sales/switch", {{"after_sale_id", ""}, {"type", "open"}})["code"],
              0);
    EXPECT_EQ(SaleStatus("AS-1"), "closed");

    r = Admin(kShopA, "/admin/after_sales/switch", {{"after_sale_id", "AS-1"}, {"type", "open"}});
    EXPECT_EQ(r["data"]["Status"], "processing");
    EXPECT_EQ(SaleStatus("AS-1"), "processing");
    // Reopening takes the order back out of shipping. AS-F did not hold the order in after-sale
    // when AS-1 was closed, since a finished sale does not count as open.
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_AFTER_SALE");
    // Exactly one announcement for each real change: the switches that had no effect announced
    // nothing for this order.
    EXPECT_EQ(Announced("A-1"), (std::vector<std::string>{"ORDER_WAIT_SHIP", "ORDER_AFTER_SALE"}));
    // Neither the switches nor the refused refund of the closed sale reached the gateway.
    EXPECT_EQ(Refunds(), 0u);
}

TEST_F(AfterSalesConsole, RefundRefusalsChangeNothing) {
    AddOrder("A-SHIP", kShopA, "ORDER_WAIT_SHIP");
    AddSale("AS-SHIP", kShopA, "A-SHIP");
    AddOrder("A-NODETAIL", kShopA, "ORDER_AFTER_SALE", false);
    AddSale("AS-NODETAIL", kShopA, "A-NODETAIL");
    AddOrder("B-1", kShopB, "ORDER_AFTER_SALE");
    AddSale("AS-OTHER", kShopA, "B-1");  // shop A's after-sale naming shop B's order
    AddSale("BS-1", kShopB, "B-1");
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1");

    // For the last two rows the sale is not found within shop A, so `order` merely names an order
    // that must stay untouched, and no message is compared.
    struct Case {
        const char* sale;
        int64_t code;
        std::string message;  // for code 1
        std::string order;    // the order that must keep its status
        std::string status;
    } cases[] = {
        {"AS-SHIP", 1, "非售后订单无法退款", "A-SHIP", "ORDER_WAIT_SHIP"},
        {"AS-NODETAIL", 1, "无法确认订单信息", "A-NODETAIL", "ORDER_AFTER_SALE"},
        {"AS-OTHER", 1, "无法确认订单信息", "B-1", "ORDER_AFTER_SALE"},
        {"BS-1", xerror::NO_DATA.Code(), "", "B-1", "ORDER_AFTER_SALE"},
        {"none", xerror::NO_DATA.Code(), "", "A-1", "ORDER_AFTER_SALE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sale);
        Json r = Refund(kShopA, c.sale);
        EXPECT_EQ(r["code"], c.code) << r.dump();
        if (c.code == 1) {
            EXPECT_EQ(r["message"], c.message);
        }
        // A refusal must leave the order where it was, whatever its status.
        EXPECT_EQ(OrderStatus(c.order), c.status);
    }

    // The gateway refuses: its text, the order back in ORDER_AFTER_SALE.
    mode_ = Gateway::Refuse;
    Json r = Refund(kShopA, "AS-1");
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "退款金额超过可退金额");
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_AFTER_SALE");
    // One request in total, so none of the table's refusals above got as far as the gateway.
    EXPECT_EQ(Refunds(), 1u);
    EXPECT_EQ(SaleStatus("AS-1"), "processing");
    // It was moved on before the gateway was asked, and back after.
    EXPECT_EQ(Announced("A-1"), (std::vector<std::string>{"ORDER_REFUNDING", "ORDER_AFTER_SALE"}));

    // The gateway cannot be reached at all: the same.
    paytest::Route({});
    httpclient::Routing nowhere;
    // The host leads to a port nobody listens on, so the connection fails before anything is sent.
    // The gateway cannot have taken the refund, and the order may go back. A time-out after
    // sending is treated differently, as ATimeOutAfterSendingLeavesTheOrderRefunding shows.
    nowhere.connectTo.push_back("gw.test:443:127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    nowhere.caPem = gateway_.CertPem();
    httpclient::SetRouting(nowhere);
    r = Refund(kShopA, "AS-1");
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_AFTER_SALE");
    EXPECT_EQ(Refunds(), 1u);
    // Two attempts, each announcing the move to refunding and the move back.
    EXPECT_EQ(Announced("A-1").size(), 4u);
}

TEST_F(AfterSalesConsole, RefundMovesTheOrderOnceAndAsksTheGatewayOnce) {
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1");

    Json r = Refund(kShopA, "AS-1");
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"], (Json{{"order_id", "A-1"}, {"status", "ORDER_REFUNDING"}}));
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDING");
    EXPECT_EQ(SaleStatus("AS-1"), "processing");  // finished by the refunded notification
    ASSERT_EQ(Refunds(), 1u);
    Json sent;
    for (const auto& q : gateway_.Requests())
        if (q.target == kRefund) sent = Json::parse(q.body);
    // The gateway gets the payment's serial number, not the shop's order id. The refund number is
    // the after-sale id, so asking again for the same sale repeats the same number. The amount
    // goes as text, and the merchant id, text in the config, goes as a number.
    EXPECT_EQ(sent["order_no"], "sub-A-1");
    EXPECT_EQ(sent["refund_no"], "AS-1");
    EXPECT_EQ(sent["refund_amount"], "12.5");
    EXPECT_EQ(sent["corvel_mch_id"], 777);
    EXPECT_EQ(sent["callback_url"], "https://shop.test/notify/refunded");
    EXPECT_EQ(Announced("A-1"), (std::vector<std::string>{"ORDER_REFUNDING"}));

    // The order has left ORDER_AFTER_SALE, and that status is what refuses a second click: no
    // request and no announcement follow.
    r = Refund(kShopA, "AS-1");
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "非售后订单无法退款");
    EXPECT_EQ(Refunds(), 1u);
    EXPECT_EQ(Announced("A-1").size(), 1u);
}

TEST_F(AfterSalesConsole, ANotificationBeforeTheGatewaysAnswerFinishesTheRefund) {
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1");
    db_->Exec(
        "INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity) VALUES "
        "('A-1', 9, 50, 1)");
    mode_ = Gateway::NotifyFirst;
    // Returns only after the notification has been handled in full, so by then the order is
    // already refunded while the refund call is still finishing.
    Json r = Refund(kShopA, "AS-1");
    db_->Exec("DELETE FROM mall_stockchange_log");
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(notified_, "SUCCESS");
    // If the refund call wrote its own status after the gateway's answer, this would read
    // ORDER_REFUNDING and a finished refund would look open again.
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDED");
    EXPECT_EQ(SaleStatus("AS-1"), "finished");
    EXPECT_EQ(Announced("A-1"), (std::vector<std::string>{"ORDER_REFUNDING", "ORDER_REFUNDED"}));
}

TEST_F(AfterSalesConsole, TwentyRefundsAtOnceReachTheGatewayOnce) {
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1");
    constexpr int kClicks = 20;
    // Sized in advance so that each thread writes only its own element, and no lock is needed.
    std::vector<Json> replies(kClicks);
    // Holds every thread until all twenty are ready, so the requests overlap instead of passing
    // one after another.
    std::barrier start(kClicks);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClicks; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            replies[i] = Refund(kShopA, "AS-1");
        });
    for (auto& t : threads) t.join();
    std::map<std::string, int> outcomes;
    for (const auto& r : replies)
        ++outcomes[r["code"] == 0 ? std::string("ok") : r["message"].get<std::string>()];
    // Counting by message shows that the other 19 were turned away because the order had moved on,
    // and not by some unrelated failure such as a lock or connection error.
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"ok", 1}, {"非售后订单无法退款", kClicks - 1}}));
    EXPECT_EQ(Refunds(), 1u);
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDING");
    EXPECT_EQ(Announced("A-1"), (std::vector<std::string>{"ORDER_REFUNDING"}));
}

TEST_F(AfterSalesConsole, ATimeOutAfterSendingLeavesTheOrderRefunding) {
    AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
    AddSale("AS-1", kShopA, "A-1");
    // The request arrives and is recorded, but no answer follows. The merchant sees an error
    // although the outcome is unknown.
    mode_ = Gateway::Hang;
    Json r = Refund(kShopA, "AS-1");
    EXPECT_EQ(r["code"], 1) << r.dump();
    EXPECT_EQ(Refunds(), 1u);
    // The gateway may have taken it: no second refund from the console.
    EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDING");
    EXPECT_EQ(Refund(kShopA, "AS-1")["message"], "非售后订单无法退款");
}

// A refund left ORDER_REFUNDING without the gateway's notification (the process gone before
// the call, or an answer nobody could read) is asked again by the re-drive under the same
// refund number once it has waited long enough, until the notification finishes it; a refusal
// then sets the order back for the merchant; an order that moved on is asked nothing.
TEST_F(AfterSalesConsole, ARefundLeftRefundingIsAskedAgainUnderItsRefundNumber) {
    enum class Cut { BeforeTheCall, UnreadableAnswer };
    // The cases combine how the first attempt was cut off with what the gateway says when asked
    // again. Taken, the record stays until the notification; refused, it is removed and the order
    // goes back.
    struct Case {
        const char* name;
        Cut cut;
        Gateway redrive;      // the gateway when asked again
        const char* after;    // the order once asked again
        size_t records;       // refund records left
    } cases[] = {
        {"cut before the call, taken", Cut::BeforeTheCall, Gateway::Accept, "ORDER_REFUNDING", 1},
        {"unreadable answer, taken", Cut::UnreadableAnswer, Gateway::Accept, "ORDER_REFUNDING", 1},
        {"cut before the call, refused", Cut::BeforeTheCall, Gateway::Refuse, "ORDER_AFTER_SALE", 0},
    };
    model::Context ctx = model::Context::Background();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The waiting time is measured on this clock, so the test moves it by hand instead of
        // sleeping.
        timeutil::ManualClock clock{utility::DateTime::Now()};
        db_->Exec(kWipe);
        ClearStream("order_flow");
        AddOrder("A-1", kShopA, "ORDER_AFTER_SALE");
        AddSale("AS-1", kShopA, "A-1");
        db_->Exec(
            "INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity) VALUES "
            "('A-1', 9, 50, 1)");
        if (c.cut == Cut::BeforeTheCall) {
            // What a process killed between the order's step and the gateway call leaves.
            db_->Exec(
                "UPDATE mall_order SET status = 'ORDER_REFUNDING' WHERE order_id = 'A-1';"
                "INSERT INTO mall_refund_request (after_sale_id, order_id, shop_id, create_time) VALUES "
                "('AS-1', 'A-1', " +
                std::to_string(kShopA) + ", '" + clock.Now().Format() + "')");
        } else {
            // The merchant gets an error, yet the order stays refunding: an answer that cannot be
            // read does not show that the refund was refused.
            mode_ = Gateway::Garbage;
            EXPECT_EQ(Refund(kShopA, "AS-1")["code"], 1);
        }
        // The gateway's log is not emptied between cases, so later counts are compared with this
        // one.
        const size_t asked = Refunds();
        EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDING");

        mode_ = c.redrive;
        // One step short of the age nothing is asked, and exactly at the age it is, so the limit
        // itself counts as due.
        clock.Advance(refund::kRefundRedriveAge - 1);
        EXPECT_EQ(refund::RedriveRefunds(ctx), 0);  // it may still be on its way
        EXPECT_EQ(Refunds(), asked);
        clock.Advance(1);
        // The result counts the refunds the gateway took, not those asked: a refusal gives 0
        // although a request went out, as the next check shows.
        EXPECT_EQ(refund::RedriveRefunds(ctx), c.redrive == Gateway::Accept ? 1 : 0);
        ASSERT_EQ(Refunds(), asked + 1);
        Json sent = LastRefund();
        EXPECT_EQ(sent["refund_no"], "AS-1");
        EXPECT_EQ(sent["order_no"], "sub-A-1");
        EXPECT_EQ(sent["refund_amount"], "12.5");
        EXPECT_EQ(OrderStatus("A-1"), c.after);
        EXPECT_EQ(Records(), static_cast<int64_t>(c.records));
        if (c.records == 0) {
            // Set back: the merchant refunds again.
            mode_ = Gateway::Accept;
            // The new refund carries the same after-sale id and serial number, so `sent`, taken
            // from the refused request, still fits the notification below.
            EXPECT_EQ(Refund(kShopA, "AS-1")["code"], 0);
            EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDING");
        }
        // Asked again from when it was sent: nothing more before its time.
        EXPECT_EQ(refund::RedriveRefunds(ctx), 0);

        // The notification finishes it and removes the record: nothing asked any more.
        EXPECT_EQ(NotifyRefunded(sent), "SUCCESS");
        EXPECT_EQ(OrderStatus("A-1"), "ORDER_REFUNDED");
        EXPECT_EQ(SaleStatus("AS-1"), "finished");
        EXPECT_EQ(Records(), 0);
        const size_t total = Refunds();
        // A full age later a record left behind would be due, so silence here means that it is
        // really gone.
        clock.Advance(refund::kRefundRedriveAge);
        EXPECT_EQ(refund::RedriveRefunds(ctx), 0);
        EXPECT_EQ(Refunds(), total);
        // Failed expectations do not end the loop; stopping here keeps one broken case from
        // filling the log with failures of the next.
        if (HasFailure()) return;
    }

    // A record whose order moved on without it (refunded elsewhere) is dropped, nothing sent.
    timeutil::ManualClock clock{utility::DateTime::Now()};
    db_->Exec(kWipe);
    const size_t before = Refunds();
    AddOrder("A-2", kShopA, "ORDER_REFUNDED");
    AddSale("AS-2", kShopA, "A-2", "finished");
    db_->Exec("INSERT INTO mall_refund_request (after_sale_id, order_id, shop_id, create_time) VALUES ('AS-2', "
              "'A-2', " +
              std::to_string(kShopA) + ", '" + clock.Now().Format() + "')");
    // Makes the record old enough to be asked, so that it is the order's status, not the waiting
    // time, that keeps the gateway from being called.
    clock.Advance(refund::kRefundRedriveAge);
    EXPECT_EQ(refund::RedriveRefunds(ctx), 0);
    EXPECT_EQ(Refunds(), before);
    EXPECT_EQ(Records(), 0);
}

TEST_F(AfterSalesConsole, OrderInThePaymentCurrencyWithItsTaxRecomputed) {
    // The stored order tax of 99 is far from the true sum, so an answer that merely passed it on
    // or converted it would be noticed. The first line has three pieces, which shows whether its
    // tax is taken per piece.
    db_->Exec(
        "INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, post_fee, post_fee_tax, "
        "insurance_tax, tax_fee) VALUES ('T-1', 202, 9, 'ORDER_AFTER_SALE', 40.5, 5, 0.3, 0.1, 99);"
        "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, discount, "
        "total_payment, "
        "tax_fee) VALUES ('T-1', 202, 5, 50, 3, 10, 1.24, 28.5, 0.5), ('T-1', 202, 6, 60, 1, 1.24, 0, 1.24, "
        "0.01);"
        "INSERT INTO mall_prepay_details (prepay_id, detail_id, trans_currency, exchange_rate, trans_amount) "
        "VALUES ('p-T-1', 'T-1', 'CNY', 7.2, 291.6)");
    model::Context ctx = model::Context::Background();
    dao::Order o = service::mall::Order().GetOrderTransInfo(ctx, "T-1");
    EXPECT_EQ(o.MallOrder.ShopId, kShopB);  // any shop's
    // Converted at the payment's rate: 5 * 7.2 = 36. The payment stays in the order's own
    // currency, and the paid amount comes separately as TransAmount.
    EXPECT_DOUBLE_EQ(o.MallOrder.PostFee, 36);
    EXPECT_DOUBLE_EQ(o.MallOrder.Payment, 40.5);  // as stored
    EXPECT_DOUBLE_EQ(o.TransAmount, 291.6);
    EXPECT_EQ(o.TransCurrency, "CNY");
    ASSERT_EQ(o.OrderItem.size(), 2u);
    // 10 * 7.2 = 72, and the total is 28.5 * 7.2 = 205.2. The amount 1.24 appears both as a
    // discount and as a price because 8.928 shows the difference: discounts are cut to 8.92,
    // prices rounded to 8.93.
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Price, 72);
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Discount, 8.92);  // 8.928 rounded down
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TotalPayment, 205.2);
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TaxFee, 0.5);  // as stored
    EXPECT_DOUBLE_EQ(o.OrderItem[1].Price, 8.93);  // 8.928 rounded
    // 0.5 * 7.2 * 3 = 10.8, 0.01 * 7.2 = 0.072 -> 0.07; + 0.3 * 7.2 + 0.1 * 7.2 = 2.88
    EXPECT_DOUBLE_EQ(o.MallOrder.TaxFee, 13.75);
    EXPECT_EQ(paytest::ErrorText([&] { service::mall::Order().GetOrderTransInfo(ctx, "none"); }),
              "<coded 2201>");
    // Without the payment's row there is no currency or rate to convert with, and the order is
    // then answered like one that does not exist.
    db_->Exec("DELETE FROM mall_prepay_details");
    EXPECT_EQ(paytest::ErrorText([&] { service::mall::Order().GetOrderTransInfo(ctx, "T-1"); }),
              "<coded 2201>");
}

}  // namespace
}  // namespace aftersalestest
}  // namespace shoptest
