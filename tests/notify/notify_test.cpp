// The payment gateway's paid notification end to end: a two-shop prepay (orders O1 of shop 1,
// O2 of shop 2) placed and paid over a real server with the scratch database and Redis (the
// gateway a loopback fake), then signed notifications posted to /notify/paid. The order-flow
// messages go through the Redis-streams driver.
#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <barrier>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/orderdomain/notify/sign.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/factory/queue/queue.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/payment/payment_env.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"
#include "tests/support/stock_pool.h"

namespace notify_notify_test {
namespace {

using Json = nlohmann::ordered_json;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// Written into the server's configuration as the app secret and used by Send to sign, so both
// sides hold the same key unless a test passes another one.
constexpr const char* kSecret = "notify-secret-1";
// Goes with every storefront request made by Post. Its currency is the one that SetUpTestSuite
// stores as payable.
constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";
// Used twice: the fake gateway answers this path, and the after-sale sequences pick the refund
// requests out of the gateway's record by it.
constexpr const char* kGatewayRefund = "/v1/api/order/refund";
// The warehouse and SKU of every pool count the fixture sets.
const std::vector<std::pair<uint64_t, int64_t>> kStocked{{101, 5}, {101, 6}, {201, 8}};

struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;
};

// The database, the Redis prefix and the server are static and last for the whole suite, while the
// fake gateway belongs to one test. SetUp puts rows, Redis keys and routing back to a known start.
// Tests that loop call it again between rounds, so whatever it sets must be repeatable within one
// test.
class Notify : public ::testing::Test {
protected:
    // The order matters. The configuration names the scratch database, the Redis prefix and the
    // signing secret, so it is written before the database handle is reloaded, the queue instances
    // are reset and the server starts. The currency setting and the two shops are stored last,
    // through the connection that now points at the scratch database.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        // Clean-up in Redis goes by this prefix, so a unique name keeps it away from the keys of
        // other runs on the same server.
        prefix_ = testsupport::UniqueName("notify_") + ":";
        // The host of gatewayUrl is the one that SetUp routes to the fake gateway. Changing it
        // here means changing it in the routing and in the gateway's own host list as well.
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n"
            "pay:\n  defaultMchId: \"777\"\n  defaultAppId: \"app-1\"\n  defaultAppSecret: \"" +
                std::string(kSecret) +
                "\"\n  gatewayUrl: \"https://gw.test\"\n"
                "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
                std::to_string(testsupport::TestRedisPort()) + "\"\n",
            "  domain: \"https://shop.test\"\n");
        db::DB().Reload();
        queue::ResetInstances();
        internal::RegisterServices();
        i18n::SetLanguages({"zh-CN", "en-US"}, testsupport::SourceDir() + "/i18n");
        // Ownership passes to the raw static pointer; TearDownTestSuite stops and deletes the
        // server.
        server_ = testsupport::StartServer("/nonexistent", {}, 12).release();

        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","EUR"]})");
        db_->Exec(paytest::kTwoShops);
    }
    // The server stops first, so no request is still using the queue, the Redis keys or the
    // database while they are taken away.
    static void TearDownTestSuite() {
        server_->Stop();
        delete server_;
        server_ = nullptr;
        queue::ResetInstances();
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    // The expected texts of the tests start from these numbers: goods sold 10, 10 and 20, SKU
    // counts of 1000, warehouse rows of 100 and pool counts of 50. Paying for 3 units of SKU 5
    // therefore shows as 13, 997, 97 and 47. Changing a figure here changes the expectations in
    // nearly all the tests.
    void SetUp() override {
        testsupport::DropRedisKeys(prefix_);
        db_->Exec(
            "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay;"
            "DELETE FROM mall_prepay_details; DELETE FROM mall_billing_address; DELETE FROM mall_paying_flow;"
            "DELETE FROM mall_stockchange_log; DELETE FROM mall_stock_credit; DELETE FROM admin_notice; "
            "DELETE FROM mall_order_flow_outbox;"
            "DELETE FROM mall_goods; DELETE FROM mall_skus; DELETE FROM mall_warehouse_stock;"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift, sales_num) VALUES "
            "(1, 1, 'Shirt', 1, 0, 10), (2, 1, 'Cap', 1, 0, 10), (4, 2, 'Tea', 1, 0, 20);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
            "(5, 1, 1, '', 10, 1000), (6, 1, 2, '', 5, 1000), (8, 2, 4, '', 20, 1000);"
            "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES "
            "(101, 5, 100, 1), (101, 6, 100, 1), (201, 8, 100, 2);"
            "DELETE FROM mall_after_sales; DELETE FROM mall_aftersale_items; DELETE FROM mall_benefit_code;"
            "DELETE FROM mall_benefit_code_order_logs;");
        // Must come after the Redis keys are dropped, or the counts would go with them.
        // ExpectStockIdentity relies on the 50 here and on the 100 in the warehouse rows.
        for (const auto& [w, sku] : kStocked)
            testsupport::SetPoolCount(w, sku, 50);
        // Repeated for each test because the gateway is a member of the test object, so each test
        // has a new one.
        paytest::Route({{"gw.test", &gateway_}});
    }
    // Clears the routing while the gateway still exists; the member is destroyed only after
    // TearDown has run.
    void TearDown() override { httpclient::SetRouting({}); }

    static std::shared_ptr<redisservice::Pool> Redis() { return redisservice::DefaultPool(); }
    static bool Exists(const std::string& key) {
        return Redis()->Command("EXISTS", redisservice::Key{key}).integer > 0;
    }
    // The query must return at least one row, since at(0) throws on an empty result.
    static std::string One(const std::string& sql) { return testsupport::ColumnText(*db_, sql).at(0); }
    // The text must be a number. A SUM over no rows is NULL, which is why sums that may be empty
    // are wrapped in IFNULL by the callers.
    static int64_t Count(const std::string& sql) { return std::stoll(One(sql)); }
    // Adds the quotes and escapes nothing, so it fits ids and patterns that contain no quote
    // character themselves.
    static std::string Quoted(const std::string& s) { return "'" + s + "'"; }

    // Sends a storefront request and returns the JSON answer. Failures of the shop's own logic
    // also arrive with HTTP status 200, so callers look at "code" in the result. A member of 0
    // sends no Authorization header, which is how the payment step is called.
    static Json Post(const std::string& target, const Json& body, int64_t member) {
        model::Context ctx = model::Context::Background();
        httptest::Request req;
        req.method = "POST";
        req.target = target;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Cookie", kCookie}};
        if (member > 0)
            req.headers.emplace_back("Authorization", "Bearer " + service::mall::MallMember().GenerateToken(
                                                                      ctx, {member, "en-US", "86"}));
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        // With exceptions switched off, a body that is not JSON gives a discarded value and no
        // parse error is thrown.
        return Json::parse(r.body, nullptr, false);
    }

    // A paid attempt of a new prepay of member 1 over both shops; its prepay id.
    static std::string PlaceAndPay() {
        // SKUs 5 and 6 belong to shop 1 and SKU 8 to shop 2, so this prepay splits into two
        // orders. Placing it already takes the units from the pools: warehouse 101 goes from 50,50
        // to 47,48 for SKUs 5 and 6, while the warehouse rows stay at 100 until the payment is
        // notified.
        return PlaceAndPay(Json::array({Json{{"sku_id", "5"}, {"num", 3}, {"sku_prop", "one"}},
                                        Json{{"sku_id", "6"}, {"num", 2}, {"sku_prop", "one"}},
                                        Json{{"sku_id", "8"}, {"num", 2}, {"sku_prop", "one"}}}));
    }
    // Places an order over the given lines and starts one payment attempt. The order is not paid
    // yet when this returns; that takes a notification sent with Paid.
    static std::string PlaceAndPay(const Json& lines) {
        Json body{{"preview_serial_id", "s1"},
                  {"fx_id", "7"},
                  {"shopping_list", lines},
                  {"address_id", "1"},
                  {"billing_address_id", "1"},
                  {"id_name", "Ann Lee"},
                  {"id_number", "11010519491231002X"},
                  {"express", Json::array({Json{{"shop_id", "1"}, {"carry_id", "51"}}})}};
        Json placed = Post("/mall/order/create", body, 1);
        EXPECT_EQ(placed["code"], 0) << placed.dump();
        const std::string id = placed["data"]["prepay_id"].get<std::string>();
        Pay(id);
        return id;
    }
    // Starts one payment attempt: member 1 asks for a credential for the prepay, and the payment
    // is then requested with that credential and without a login. The attempt leaves a paying lock
    // in Redis. A failed ASSERT_EQ ends only this function, so the caller goes on and its own
    // checks fail later.
    static void Pay(const std::string& prepayId) {
        Json c = Post("/mall/order/payment/credential", Json{{"prepay_id", prepayId}}, 1);
        ASSERT_EQ(c["code"], 0) << c.dump();
        Json p = Post("/mall/order/payment",
                      Json{{"prepay_id", prepayId},
                           {"credential_id", c["data"]["credential_id"]},
                           {"pay_way_id", "18"},
                           {"scene_type", "NATIVE"}},
                      0);
        ASSERT_EQ(p["code"], 0) << p.dump();
    }
    // The order of the shop in the prepay and its latest sub serial.
    static std::pair<std::string, std::string> OrderOf(const std::string& prepayId, int shop) {
        // The sub serial is what a notification carries as its order_id, while the first part is
        // the order's own id. A new payment attempt renews the serials, so read them again after
        // another Pay. The two are joined with a slash and split at the first one.
        auto row = testsupport::ColumnText(
            *db_,
            "SELECT CONCAT(o.order_id, '/', d.sub_serial_id) FROM mall_order o JOIN mall_prepay_details d "
            "ON d.detail_id = o.order_id WHERE d.prepay_id = " +
                Quoted(prepayId) + " AND o.shop_id = " + std::to_string(shop));
        const std::string& t = row.at(0);
        return {t.substr(0, t.find('/')), t.substr(t.find('/') + 1)};
    }

    // Posts a signed notification. The defaults give a valid one; each further parameter breaks
    // one thing: another secret, a timestamp `age` seconds in the past, no signature headers at
    // all, or a signature made over `signedBody` while `body` is what gets sent.
    static Reply Send(const std::string& path, const std::string& body, const std::string& secret = kSecret,
                      int64_t age = 0, bool sign = true, const std::string& signedBody = "") {
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = body;
        req.headers = {{"Content-Type", "application/json"}};
        if (sign) {
            // The same timestamp text goes into the header and into the signature, so an old
            // timestamp still carries a matching signature and can be refused only for its age.
            const std::string ts = std::to_string(static_cast<int64_t>(std::time(nullptr)) - age);
            req.headers.emplace_back(notify::kTimestampHeader, ts);
            req.headers.emplace_back(notify::kSignatureHeader,
                                     notify::Sign(secret, ts, signedBody.empty() ? body : signedBody));
        }
        auto r = httptest::Send(server_->Port(), req);
        std::string type;
        // HTTP header names are not case-sensitive, so the comparison ignores case. The type stays
        // empty if the header is missing.
        for (const auto& [k, v] : r.headers)
            if (strcasecmp(k.c_str(), "Content-Type") == 0) type = v;
        return {r.status, r.body, type};
    }
    static std::string PaidBody(const std::string& serial, const std::string& txn,
                                const std::string& attach = "1") {
        // The attach field carries the member id, 1 for the orders placed here. The paid time of
        // 12:00:00 is stored eight hours earlier, which is why the tests expect 04:00:00.
        return Json{{"order_id", serial},
                    {"transaction_id", txn},
                    {"attach", attach},
                    {"paid_time", "2023-05-01 12:00:00"}}
            .dump();
    }
    static Reply Paid(const std::string& serial, const std::string& txn, const std::string& attach = "1") {
        return Send("/notify/paid", PaidBody(serial, txn, attach));
    }
    static Reply Refunded(const std::string& serial, const std::string& refundNo,
                          const std::string& attach = "1") {
        // The refund number is the id of the after-sale record. As with payments, 12:00:00 is
        // stored as 04:00:00.
        return Send("/notify/refunded", Json{{"order_id", serial},
                                             {"attach", attach},
                                             {"refund_no", refundNo},
                                             {"refunded_time", "2023-05-02 12:00:00"}}
                                            .dump());
    }
    // An open after-sale of the order asking back `num` of the SKU of the goods.
    static void AfterSale(const std::string& id, const std::string& orderId, int shop, int good, int sku,
                          int num, const std::string& created) {
        // Writes the record straight into the tables, so the order's status does not move. Tests
        // that use it set ORDER_REFUNDING themselves before sending the refunded notification. The
        // creation time also fixes the place of the record in RefundState.
        db_->Exec(
            "INSERT INTO mall_after_sales (after_sale_id, order_id, shop_id, refund_amt, status, currency, "
            "create_time, reason) VALUES (" +
            Quoted(id) + ", " + Quoted(orderId) + ", " + std::to_string(shop) +
            ", 1.5, 'processing', 'USD', " + Quoted(created) +
            ", 'r');"
            "INSERT INTO mall_aftersale_items (after_sale_id, good_id, sku_id, num, amount) VALUES (" +
            Quoted(id) + ", " + std::to_string(good) + ", " + std::to_string(sku) + ", " +
            std::to_string(num) + ", 1.5)");
    }
    // What a refund changes, in one text.
    static std::string RefundState(const std::string& orderId) {
        // The fields are, in order: order status, refund time, after-sale statuses by creation
        // time, goods sold, SKU counts, warehouse rows, remaining promotion uses, logged promotion
        // uses and the pool of warehouse 101. CONCAT_WS skips NULL, so the refund time is replaced
        // by a dash to keep its place. Without after-sales or a promotion code, those fields drop
        // out of the text.
        return One("SELECT CONCAT_WS('|', o.status, IFNULL(o.refunded_time, '-'), "
                   "(SELECT GROUP_CONCAT(status ORDER BY create_time) FROM mall_after_sales WHERE order_id = "
                   "o.order_id), (SELECT GROUP_CONCAT(sales_num ORDER BY good_id) FROM mall_goods), "
                   "(SELECT GROUP_CONCAT(stock_num ORDER BY sku_id) FROM mall_skus), "
                   "(SELECT GROUP_CONCAT(stock_quantity ORDER BY sku_id) FROM mall_warehouse_stock), "
                   "(SELECT GROUP_CONCAT(publish_num) FROM mall_benefit_code), "
                   "(SELECT COUNT(*) FROM mall_benefit_code_order_logs)) FROM mall_order o WHERE o.order_id "
                   "= " +
                   Quoted(orderId)) +
               "|" + PoolOf(101);
    }
    static std::string PoolOf(uint64_t warehouse) {
        // Gives the counts of SKUs 5 and 6 in that order, such as 47,48 after the standard order.
        // It suits warehouse 101, which stocks both.
        auto r = Redis()->Command("HMGET", redisservice::Key{inventory::Pool::Key(warehouse)}, "5", "6");
        return r.elements.at(0).str + "," + r.elements.at(1).str;
    }
    // SetUp drops the stream together with the other keys of the prefix, so this holds only the
    // messages sent since then, oldest first as the tests index them.
    static std::vector<Json> Flows() { return testsupport::StreamBodies(prefix_, "order_flow"); }
    // Units held by orders waiting for payment.
    static int64_t Held(int64_t sku) {
        // The log rows count only while their order waits for payment. Once the order is paid its
        // units leave this sum, and the lower warehouse row accounts for them instead.
        return Count(
            "SELECT IFNULL(SUM(l.change_quantity), 0) FROM mall_stockchange_log l JOIN mall_order o ON "
            "o.order_id = l.order_id WHERE o.status = 'ORDER_WAIT_PAYMENT' AND l.sku_id = " +
            std::to_string(sku));
    }
    // For every SKU: pool + units held by unpaid orders + units sold + units a refund still
    // owes the pool = its 50 units (the pools start at 50, the warehouse rows at 100, so sold =
    // 100 - row).
    static void ExpectStockIdentity() {
        // With the standard order and only shop 1 paid, SKU 5 gives 47 in the pool + 0 held + 3
        // sold + 0 owed = 50, and SKU 8 of the unpaid order gives 48 + 2 + 0 + 0 = 50. A unit
        // booked twice or lost at any of these places breaks the sum.
        for (const auto& [w, sku] : kStocked) {
            SCOPED_TRACE("sku " + std::to_string(sku));
            const int64_t pool = std::stoll(
                Redis()->Command("HGET", redisservice::Key{inventory::Pool::Key(w)}, std::to_string(sku)).str);
            const int64_t row = Count("SELECT stock_quantity FROM mall_warehouse_stock WHERE warehouse_id = " +
                                      std::to_string(w) + " AND sku_id = " + std::to_string(sku));
            const int64_t owed =
                Count("SELECT IFNULL(SUM(quantity), 0) FROM mall_stock_credit WHERE warehouse_id = " +
                      std::to_string(w) + " AND sku_id = " + std::to_string(sku));
            EXPECT_EQ(pool + Held(sku) + (100 - row) + owed, 50);
        }
    }
    // What a payment changes, in one text.
    static std::string State(const std::string& orderId) {
        // For a paid order the text reads: status, pay way, transaction, paid time, its paying
        // flows as status:transaction, goods sold, SKU counts, warehouse rows and the number of
        // notices. Goods, stock and notices cover both shops, so a change to the other order shows
        // here too. CONCAT_WS leaves out NULL columns, so the text can have fewer fields for an
        // unpaid order.
        return One(
            "SELECT CONCAT_WS('|', o.status, o.pay_way_id, o.transaction_id, o.paid_time, "
            "(SELECT GROUP_CONCAT(CONCAT(status, ':', IFNULL(transaction_id, '')) ORDER BY id) FROM "
            "mall_paying_flow "
            "WHERE order_id = o.order_id), (SELECT GROUP_CONCAT(sales_num ORDER BY good_id) FROM "
            "mall_goods), "
            "(SELECT GROUP_CONCAT(stock_num ORDER BY sku_id) FROM mall_skus), "
            "(SELECT GROUP_CONCAT(stock_quantity ORDER BY sku_id) FROM mall_warehouse_stock), "
            "(SELECT COUNT(*) FROM admin_notice)) FROM mall_order o WHERE o.order_id = " +
            Quoted(orderId));
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;

    // Answers the calls for an access token, a payment and a refund, and anything else with 404. A
    // refund is only acknowledged as under way; it is finished by the refunded notification that a
    // test sends. The requests are kept for the life of the test object, also across repeated
    // SetUp calls.
    testsupport::FakeHttpServer gateway_{
        [](const HttpExchange& r) {
            if (r.target == "/v1/open/merchant/authorize")
                return HttpReply{200, R"({"code":0,"data":{"access_token":"tk"}})"};
            if (r.target == "/v1/api/order/payment")
                return HttpReply{200, R"({"code":0,"data":{"native":{"qr_code_summary":"q"}}})"};
            if (r.target == kGatewayRefund) return HttpReply{200, R"({"code":0,"data":{"order_status":"REFUNDING"}})"};
            return HttpReply{404, "{}"};
        },
        true,
        {"gw.test"}};
};

TEST_F(Notify, RefusedAndIgnoredNotificationsChangeNothing) {
    const std::string id = PlaceAndPay();
    const auto [o1, serial] = OrderOf(id, 1);
    const std::string before = State(o1);
    const std::string body = PaidBody(serial, "T1");
    // All seven notifications are sent while this array is built, before the first check runs. If
    // one of them changes the order, every row reports the changed state, so the row named in the
    // failure is not necessarily the cause.
    struct Case {
        const char* name;
        Reply reply;
        bool refused;
    } cases[] = {
        {"unsigned", Send("/notify/paid", body, kSecret, 0, false), true},
        {"wrong key", Send("/notify/paid", body, "other-secret"), true},
        {"body altered", Send("/notify/paid", PaidBody(serial, "T2"), kSecret, 0, true, body), true},
        {"301 s old", Send("/notify/paid", body, kSecret, 301), true},
        {"attach abc", Paid(serial, "T1", "abc"), false},
        {"unknown sub serial", Paid("nope", "T1"), false},
        {"another member", Paid(serial, "T1", "2"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A notification that fails the signature or age check gets 401 with code 61. One that is
        // properly signed but matches no payment of the member is answered "SUCCESS", like a
        // handled one, and changes nothing.
        if (c.refused) {
            EXPECT_EQ(c.reply.status, 401);
            EXPECT_EQ(Json::parse(c.reply.body)["code"], 61) << c.reply.body;
        } else {
            EXPECT_EQ(c.reply.status, 200);
            EXPECT_EQ(c.reply.body, "SUCCESS");
        }
        EXPECT_EQ(State(o1), before);
    }
    EXPECT_TRUE(Flows().empty());
}

TEST_F(Notify, PaidCompletesTheOrderAndItsPrepay) {
    const std::string id = PlaceAndPay();
    const auto [o1, s1] = OrderOf(id, 1);
    const auto [o2, s2] = OrderOf(id, 2);
    // Both keys exist while the prepay is being paid. They are checked here so that their absence
    // after the notification means something.
    ASSERT_TRUE(Exists(preorder::Cache::PrepayKey(id)));
    ASSERT_TRUE(Exists(preorder::Cache::PayingLockKey(id)));
    const Reply r = Paid(s1, "T1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "SUCCESS");
    EXPECT_EQ(r.contentType, "application/json");
    // O1 paid: 3 of SKU 5 and 2 of SKU 6 booked off their warehouse rows and SKUs and sold.
    EXPECT_EQ(State(o1), "ORDER_WAIT_SHIP|1|T1|2023-05-01 04:00:00|1:T1|13,12,20|997,998,1000|97,98,100|0");
    // The paying flow is found by the sub serial, which is its paying_id.
    EXPECT_EQ(One("SELECT paid_time FROM mall_paying_flow WHERE paying_id = " + Quoted(s1)),
              "2023-05-01 04:00:00");
    // One paid order is enough to complete the prepay, although the order of shop 2 is still
    // unpaid at this point.
    EXPECT_EQ(One("SELECT status FROM mall_prepay WHERE prepay_id = " + Quoted(id)), "COMPLETED");
    EXPECT_FALSE(Exists(preorder::Cache::PrepayKey(id)));
    EXPECT_FALSE(Exists(preorder::Cache::PayingLockKey(id)));
    auto flows = Flows();
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0]["order_id"], o1);
    EXPECT_EQ(flows[0]["status"], "ORDER_WAIT_SHIP");
    // Once a message is in the stream, no row for it is left waiting in the outbox table.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_order_flow_outbox"), 0);

    // The prepay is complete already; O2's own notification still completes O2.
    EXPECT_EQ(Paid(s2, "T2").body, "SUCCESS");
    // Only shop 2's figures move this time: goods 4 from 20 to 22 sold, SKU 8 from 1000 to 998 and
    // its warehouse row from 100 to 98.
    EXPECT_EQ(State(o2), "ORDER_WAIT_SHIP|1|T2|2023-05-01 04:00:00|1:T2|13,12,22|997,998,998|97,98,98|0");
    EXPECT_EQ(Flows().size(), 2u);
}

TEST_F(Notify, ConcurrentReplaysApplyOnce) {
    // A race may not show in a single try, so the whole sequence is repeated on fresh data and
    // stops at the first round that fails.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        const std::string id = PlaceAndPay();
        const auto [o1, s1] = OrderOf(id, 1);
        std::vector<Reply> replies(5);
        std::vector<std::thread> threads;
        // The vector has its full size before the threads start, and each thread writes only its
        // own element, so no lock is needed. The replies are read after all the threads are
        // joined.
        for (auto& reply : replies)
            threads.emplace_back([&reply, serial = s1] { reply = Paid(serial, "T1"); });
        for (auto& t : threads) t.join();
        for (const auto& reply : replies) EXPECT_EQ(reply.body, "SUCCESS");
        EXPECT_EQ(State(o1),
                  "ORDER_WAIT_SHIP|1|T1|2023-05-01 04:00:00|1:T1|13,12,20|997,998,1000|97,98,100|0");
        EXPECT_EQ(Flows().size(), 1u);
        if (HasFailure()) break;
    }
}

TEST_F(Notify, EarlierSerialsClosedOrdersAndSecondPayments) {
    const std::string id = PlaceAndPay();
    const auto [o1, first] = OrderOf(id, 1);
    const auto [o2, first2] = OrderOf(id, 2);
    // A second attempt renews the serials; the first attempt's serial still pays.
    Redis()->Command("DEL", redisservice::Key{preorder::Cache::PayingLockKey(id)});
    // The paying lock of the first attempt was deleted just above, so that a second attempt can
    // start. The new serial of shop 1 is read again, and the check below makes sure that it really
    // differs.
    Pay(id);
    const std::string second = OrderOf(id, 1).second;
    ASSERT_NE(second, first);
    EXPECT_EQ(Paid(first, "T1").body, "SUCCESS");
    // The flow of the first attempt is paid (1:T1), while the flow of the second stays at status 0
    // without a transaction (0:).
    EXPECT_EQ(State(o1),
              "ORDER_WAIT_SHIP|1|T1|2023-05-01 04:00:00|1:T1,0:|13,12,20|997,998,1000|97,98,100|0");

    // A second transaction for the paid order: kept for a refund, told to shop 1, once.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Paid(second, "T9").body, "SUCCESS");
    // The unused second flow takes the extra charge and goes from 0: to 2:T9. Goods and stock stay
    // as they were, and the notice count is 1 although the notification came twice.
    EXPECT_EQ(State(o1),
              "ORDER_WAIT_SHIP|1|T1|2023-05-01 04:00:00|1:T1,2:T9|13,12,20|997,998,1000|97,98,100|1");
    EXPECT_EQ(One("SELECT CONCAT(shop_id, '/', (title LIKE CONCAT('%', " + Quoted(o1) +
                  ", '%') AND title LIKE '%T9%')) FROM admin_notice"),
              "1/1");

    // A closed order's payment: stays closed, its flow waits for a refund.
    db_->Exec("UPDATE mall_order SET status = 'ORDER_CLOSED' WHERE order_id = " + Quoted(o2));
    // The serial is the one from the first attempt, which the second attempt has replaced; it
    // still leads to its own flow.
    EXPECT_EQ(Paid(first2, "T5").body, "SUCCESS");
    EXPECT_EQ(
        One("SELECT CONCAT(o.status, '/', f.status, '/', f.transaction_id, '/', f.paid_time) FROM mall_order "
            "o JOIN mall_paying_flow f ON f.order_id = o.order_id AND f.paying_id = " +
            Quoted(first2) + " WHERE o.order_id = " + Quoted(o2)),
        "ORDER_CLOSED/2/T5/2023-05-01 04:00:00");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM admin_notice WHERE shop_id = 2"), 1);
    // Only the payment with T1 moved an order on, so it alone sent a message.
    EXPECT_EQ(Flows().size(), 1u);
}

TEST_F(Notify, FailureAfterTheOrderStatementRollsBack) {
    const std::string id = PlaceAndPay();
    const auto [o1, s1] = OrderOf(id, 1);
    const std::string before = State(o1);
    // The trigger makes every update of a paying flow fail, which happens after the order row was
    // changed in the same transaction. It is dropped before the first check, so a failed
    // expectation cannot leave it behind for the retry or for later tests.
    db_->Exec(
        "CREATE TRIGGER notify_fail BEFORE UPDATE ON mall_paying_flow FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected'");
    const Reply r = Paid(s1, "T1");
    db_->Exec("DROP TRIGGER notify_fail");
    EXPECT_NE(r.body, "SUCCESS");
    // The default of 0 makes an answer without a code fail this check as well.
    EXPECT_NE(Json::parse(r.body, nullptr, false).value("code", 0), 0) << r.body;
    EXPECT_EQ(State(o1), before);
    EXPECT_TRUE(Exists(preorder::Cache::PrepayKey(id)));
    EXPECT_EQ(One("SELECT status FROM mall_prepay WHERE prepay_id = " + Quoted(id)), "PREPAID");
    EXPECT_TRUE(Flows().empty());
    // The message waiting to be sent is rolled back together with the order, so nothing announces
    // a payment that did not take effect.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_order_flow_outbox"), 0);
    // The gateway's retry then goes through.
    EXPECT_EQ(Paid(s1, "T1").body, "SUCCESS");
    // The first 18 characters are exactly the status and the pay way with their separators.
    EXPECT_EQ(State(o1).substr(0, 18), "ORDER_WAIT_SHIP|1|");
}

TEST_F(Notify, RefundedFinishesTheCoveredAfterSalesOnce) {
    // Twenty rounds of five concurrent deliveries of each refunded notification.
    std::string o2, s2;
    // The orders of shop 2 are declared outside the loop because the checks after it use those of
    // the last round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The framework has already run SetUp before the first round.
        if (round > 0) SetUp();
        const std::string id = PlaceAndPay();
        const auto [o1, s1] = OrderOf(id, 1);
        std::tie(o2, s2) = OrderOf(id, 2);
        ASSERT_EQ(Paid(s1, "T1").body, "SUCCESS");
        ASSERT_EQ(Paid(s2, "T2").body, "SUCCESS");
        // R1 asks back 1 of the 3 of SKU 5 (its line goes back whole), R2 both of SKU 6.
        AfterSale("R1", o1, 1, 1, 5, 1, "2023-05-01 10:00:00");
        AfterSale("R2", o1, 1, 2, 6, 2, "2023-05-01 11:00:00");
        // Stands in for the console's refund step and adds a promotion code with 5 uses left and
        // one logged use by this order. That use is to be given back only when the whole order is
        // refunded.
        db_->Exec("UPDATE mall_order SET status = 'ORDER_REFUNDING' WHERE order_id = " + Quoted(o1) +
                  ";INSERT INTO mall_benefit_code (id, shop_id, promotion_code, publish_num) VALUES (9, 1, "
                  "'P1', 5);"
                  "INSERT INTO mall_benefit_code_order_logs (shop_id, order_id, member_id, promo_code, "
                  "operate) VALUES "
                  "(1, " +
                  Quoted(o1) + ", 1, 'P1', 'use')");
        const std::string before = RefundState(o1);
        // The state after both payments: 3, 2 and 2 units sold and booked off, and the pool of
        // warehouse 101 at 47,48 since the order was placed.
        EXPECT_EQ(before, "ORDER_REFUNDING|-|processing,processing|13,12,22|997,998,998|97,98,98|5|1|47,48");

        auto deliver = [&](const std::string& refundNo) {
            std::vector<Reply> replies(5);
            std::vector<std::thread> threads;
            for (auto& reply : replies)
                threads.emplace_back([&reply, refundNo, serial = s1] { reply = Refunded(serial, refundNo); });
            for (auto& t : threads) t.join();
            for (const auto& reply : replies) EXPECT_EQ(reply.body, "SUCCESS");
        };
        // R2 refunded alone: its units back; R1 still open, so the order waits in after-sale.
        deliver("R2");
        // Only SKU 6 moves back: goods 2 from 12 to 10 sold, its count from 998 to 1000, its row
        // from 98 to 100 and the pool from 48 to 50. The promotion figures 5 and 1 stay, and the
        // refund time remains unset while R1 is open.
        const std::string afterR2 = "ORDER_AFTER_SALE|-|processing,finished|13,10,22|997,1000,998|97,100,98|5|1|47,50";
        EXPECT_EQ(RefundState(o1), afterR2);
        // The order has already left ORDER_REFUNDING here, yet a late repeat for a finished record
        // is answered "SUCCESS" and not as an error.
        EXPECT_EQ(Refunded(s1, "R2").body, "SUCCESS");
        EXPECT_EQ(RefundState(o1), afterR2);

        // R1 refunded: every line is back, all 3 units of SKU 5's line, the promotion use too.
        db_->Exec("UPDATE mall_order SET status = 'ORDER_REFUNDING' WHERE order_id = " + Quoted(o1));
        deliver("R1");
        // Although R1 asks for 1 unit, all 3 units of the line return: sales go from 13 to 10, the
        // SKU count from 997 to 1000, the row from 97 to 100 and the pool from 47 to 50. The
        // promotion code goes from 5 to 6 uses and its log row disappears.
        const std::string after =
            "ORDER_REFUNDED|2023-05-02 04:00:00|finished,finished|10,10,22|1000,1000,998|100,100,98|6|0|50,50";
        EXPECT_EQ(RefundState(o1), after);
        EXPECT_EQ(Refunded(s1, "R1").body, "SUCCESS");
        EXPECT_EQ(Refunded(s1, "R2").body, "SUCCESS");
        EXPECT_EQ(RefundState(o1), after);
        auto flows = Flows();
        // Two messages come from the payments and one from each refund; none of the repeated
        // deliveries adds another.
        ASSERT_EQ(flows.size(), 4u);
        EXPECT_EQ(flows[2]["order_id"], o1);
        EXPECT_EQ(flows[2]["status"], "ORDER_AFTER_SALE");
        EXPECT_EQ(flows[3]["status"], "ORDER_REFUNDED");
        ExpectStockIdentity();
        if (HasFailure()) return;
    }

    // Not under refund: 3104 and nothing changed.
    AfterSale("R3", o2, 2, 4, 8, 1, "2023-05-01 12:00:00");
    const std::string o2Before = State(o2);
    const Reply wrong = Refunded(s2, "R3");
    EXPECT_EQ(Json::parse(wrong.body, nullptr, false).value("code", 0), 3104) << wrong.body;
    EXPECT_EQ(State(o2), o2Before);
    EXPECT_EQ(One("SELECT status FROM mall_after_sales WHERE after_sale_id = 'R3'"), "processing");
    // Another shop's or order's after-sale is not found: "SUCCESS", nothing changed.
    EXPECT_EQ(Refunded(s2, "R1").body, "SUCCESS");
    // R1 belongs to the order of shop 1, so the serial of shop 2 does not reach it.
    EXPECT_EQ(State(o2), o2Before);
}

// A read that fails otherwise than by finding nothing (here: its table away) is answered as a
// failure, so the gateway sends again; the retry applies the notification once.
TEST_F(Notify, ReadFailuresBeforeThePaymentIsAppliedAreAnsweredAsFailures) {
    struct Case {
        const char* table;  // away while the notification arrives
        bool refund;
    } cases[] = {
        {"mall_order", false},
        {"mall_prepay_details", true},
        {"mall_order", true},
        {"mall_after_sales", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.refund ? " (refunded)" : " (paid)"));
        SetUp();
        const std::string id = PlaceAndPay();
        const auto [o1, s1] = OrderOf(id, 1);
        if (c.refund) {
            ASSERT_EQ(Paid(s1, "T1").body, "SUCCESS");
            // Asks back the whole line of SKU 5 and leaves SKU 6 on the order, which is why a
            // refunded case also ends in ORDER_WAIT_SHIP.
            AfterSale("R1", o1, 1, 1, 5, 3, "2023-05-01 10:00:00");
            db_->Exec("UPDATE mall_order SET status = 'ORDER_REFUNDING' WHERE order_id = " + Quoted(o1));
        }
        const std::string before = State(o1);
        // Renaming the table makes the read fail with an error, whereas deleting rows would only
        // make it find nothing. The table gets its name back right after the notification, because
        // State and the retry need it.
        db_->Exec(std::string("RENAME TABLE ") + c.table + " TO away_" + c.table);
        const Reply r = c.refund ? Refunded(s1, "R1") : Paid(s1, "T1");
        db_->Exec(std::string("RENAME TABLE away_") + c.table + " TO " + c.table);
        EXPECT_NE(r.body, "SUCCESS");
        EXPECT_NE(Json::parse(r.body, nullptr, false).value("code", 0), 0) << r.body;
        // Nothing may have been half applied by the failed delivery, or the retry below would book
        // it a second time.
        EXPECT_EQ(State(o1), before);

        EXPECT_EQ((c.refund ? Refunded(s1, "R1") : Paid(s1, "T1")).body, "SUCCESS");
        // Refunded: SKU 5's line is back, SKU 6's still to ship.
        EXPECT_EQ(One("SELECT status FROM mall_order WHERE order_id = " + Quoted(o1)), "ORDER_WAIT_SHIP");
        ExpectStockIdentity();
        if (HasFailure()) return;
    }
}

// Another transaction for a sub-order already paid: a second charge, kept on a paying flow of
// its own for a refund and told to the shop, once per transaction however often it comes.
TEST_F(Notify, AFurtherChargeOfAPaidOrderIsKeptOncePerTransaction) {
    const std::string id = PlaceAndPay();
    const auto [o1, s1] = OrderOf(id, 1);
    ASSERT_EQ(Paid(s1, "T1").body, "SUCCESS");
    const std::string paid = State(o1);
    // Ten further charges, each notified five times at once.
    constexpr int kCharges = 10;
    for (int charge = 0; charge < kCharges; ++charge) {
        SCOPED_TRACE(charge);
        // Gives the transactions T100 to T109, none of which is contained in another, so the LIKE
        // search below counts the notices of one charge only.
        const std::string txn = "T" + std::to_string(100 + charge);
        std::vector<Reply> replies(5);
        std::vector<std::thread> threads;
        for (auto& reply : replies)
            threads.emplace_back([&reply, serial = s1, txn] { reply = Paid(serial, txn); });
        for (auto& t : threads) t.join();
        for (const auto& reply : replies) EXPECT_EQ(reply.body, "SUCCESS");
        // The flow of the first payment is left out by its paying_id, so exactly one separate flow
        // at status 2 must exist for this transaction, however the five deliveries interleave.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_paying_flow WHERE order_id = " + Quoted(o1) +
                        " AND status = 2 AND paid_time = '2023-05-01 04:00:00' AND paying_id <> " + Quoted(s1) +
                        " AND transaction_id = " + Quoted(txn)),
                  1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM admin_notice WHERE shop_id = 1 AND title LIKE " + Quoted("%" + txn + "%")),
                  1);
        if (HasFailure()) return;
    }
    EXPECT_EQ(Paid(s1, "T1").body, "SUCCESS");  // the payment itself, again: nothing
    // The order, its own flow, the goods and the stock as the one payment left them.
    const std::string after = State(o1);
    // Everything before the flow list is compared: status, pay way, transaction and paid time. The
    // flow list itself has grown, so it is skipped and counted separately below.
    EXPECT_EQ(after.substr(0, after.find("1:T1")), paid.substr(0, paid.find("1:T1")));
    // From the sales figures to the end, the text must show one payment's worth of goods and
    // stock, and 10 notices.
    EXPECT_EQ(after.substr(after.find("|13,")), "|13,12,20|997,998,1000|97,98,100|" + std::to_string(kCharges));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_paying_flow WHERE order_id = " + Quoted(o1)), 1 + kCharges);
    EXPECT_EQ(Flows().size(), 1u);
    ExpectStockIdentity();
}

// One SKU on two lines of an order (1 + 2 units): each line reserved its own units, and the
// paid and refunded bookings move all 3; pool + held + sold stays the stock throughout.
TEST_F(Notify, TwoLinesOfOneSkuBookWhatEachLineReserved) {
    // The SKU asked back whole through the storefront, in one entry and in two.
    const Json asks[] = {Json::array({Json{{"sku_id", "5"}, {"num", 3}}}),
                         Json::array({Json{{"sku_id", "5"}, {"num", 1}}, Json{{"sku_id", "5"}, {"num", 2}}})};
    // Both ways of asking must lead to the same record: 3 units in one entry, or 1 and 2 in two
    // entries.
    for (const Json& ask : asks) {
        SCOPED_TRACE(ask.dump());
        // The first pass uses the SetUp that the framework has already run, so only the second
        // needs a new one.
        if (&ask != &asks[0]) SetUp();
        const std::string id = PlaceAndPay(Json::array({Json{{"sku_id", "5"}, {"num", 1}, {"sku_prop", "one"}},
                                                        Json{{"sku_id", "5"}, {"num", 2}, {"sku_prop", "two"}}}));
        const auto [o1, s1] = OrderOf(id, 1);
        // Pool, units held, warehouse row, SKU number, goods sales of SKU 5.
        auto stock = [&] {
            // PoolOf gives SKUs 5 and 6, and the part before the comma is SKU 5.
            return PoolOf(101).substr(0, PoolOf(101).find(',')) + "|" + std::to_string(Held(5)) + "|" +
                   One("SELECT CONCAT_WS('|', w.stock_quantity, s.stock_num, g.sales_num) FROM mall_warehouse_stock "
                       "w JOIN mall_skus s ON s.sku_id = w.sku_id JOIN mall_goods g ON g.good_id = s.good_id "
                       "WHERE w.warehouse_id = 101 AND w.sku_id = 5");
        };
        EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_stockchange_log WHERE sku_id = 5"), 2);
        // Placing the order only moves 3 units from the pool to held; the warehouse row, the SKU
        // count and the sales stay at 100, 1000 and 10.
        EXPECT_EQ(stock(), "47|3|100|1000|10");
        ExpectStockIdentity();

        ASSERT_EQ(Paid(s1, "T1").body, "SUCCESS");
        // The pool stays at 47, because its units were taken when the order was placed. The 3 held
        // units become sold: row 97, count 997, sales 13.
        EXPECT_EQ(stock(), "47|0|97|997|13");
        ExpectStockIdentity();

        // Both lines asked back: each its own quantity and amount, the record the whole payment.
        Json applied = Post("/mall/order/after_sales/apply", Json{{"order_id", o1}}, 1);
        // Applying comes first and moves the order into after-sale; only then is the record itself
        // created.
        ASSERT_EQ(applied["code"], 0) << applied.dump();
        Json created =
            Post("/mall/order/sales_order/create", Json{{"order_id", o1}, {"sku_info", ask}, {"reason", "r"}}, 1);
        ASSERT_EQ(created["code"], 0) << created.dump();
        const std::string sale = created["data"]["after_sale_id"];
        // Both lists are sorted by amount, so they match only if the record holds one item per
        // order line with that line's units and payment. A single entry of 3 therefore has to be
        // spread over the lines of 1 and 2.
        EXPECT_EQ(One("SELECT GROUP_CONCAT(CONCAT(i.num, 'x', i.amount) ORDER BY i.amount) FROM mall_aftersale_items i "
                      "WHERE i.after_sale_id = " +
                      Quoted(sale)),
                  One("SELECT GROUP_CONCAT(CONCAT(num, 'x', total_payment) ORDER BY total_payment) FROM mall_order_items "
                      "WHERE order_id = " +
                      Quoted(o1)));
        EXPECT_EQ(One("SELECT s.refund_amt = o.payment AND o.payment > 0 FROM mall_after_sales s JOIN mall_order o "
                      "ON o.order_id = s.order_id WHERE s.after_sale_id = " +
                      Quoted(sale)),
                  "1");
        Json more = Post("/mall/order/sales_order/create",
                         Json{{"order_id", o1}, {"sku_info", Json::array({Json{{"sku_id", "5"}, {"num", 1}}})},
                              {"reason", "r"}},
                         1);
        EXPECT_EQ(more["code"], 3303) << more.dump();  // every line asked back

        // Moves the order on directly, so the refund does not go through the console or the
        // gateway in this test.
        db_->Exec("UPDATE mall_order SET status = 'ORDER_REFUNDING' WHERE order_id = " + Quoted(o1));
        ASSERT_EQ(Refunded(s1, sale).body, "SUCCESS");
        // Every figure is back where it was before the order was placed.
        EXPECT_EQ(stock(), "50|0|100|1000|10");
        ExpectStockIdentity();
        if (HasFailure()) return;
    }
}

// Redis refuses the pool's increment after the refund committed: the notification is done
// (answered "SUCCESS"), the units stay owed to the pool until the re-drive adds them, once.
TEST_F(Notify, ARefundThePoolMissedIsOwedUntilTheRedrive) {
    const std::string id = PlaceAndPay();
    const auto [o1, s1] = OrderOf(id, 1);
    ASSERT_EQ(Paid(s1, "T1").body, "SUCCESS");
    AfterSale("R1", o1, 1, 1, 5, 2, "2023-05-01 10:00:00");
    db_->Exec("UPDATE mall_order SET status = 'ORDER_REFUNDING' WHERE order_id = " + Quoted(o1));
    const std::string hash = inventory::Pool::Key(101);
    // The pool's hash is moved aside and a plain string takes its name, so Redis answers a hash
    // command on it with a type error. The refund itself is not disturbed, as it is booked in the
    // database.
    Redis()->Command("RENAME", redisservice::Key{hash}, redisservice::Key{hash + "-aside"});
    Redis()->Command("SET", redisservice::Key{hash}, "refused");
    const Reply r = Refunded(s1, "R1");
    // The true hash is put back before any check. It still shows the counts from before the
    // refund, because the increment never reached it.
    Redis()->Command("DEL", redisservice::Key{hash});
    Redis()->Command("RENAME", redisservice::Key{hash + "-aside"}, redisservice::Key{hash});
    EXPECT_EQ(r.body, "SUCCESS");
    EXPECT_EQ(PoolOf(101), "47,48");
    // The line goes back whole: its 3 units, though 2 were asked.
    EXPECT_EQ(One("SELECT CONCAT_WS(' ', warehouse_id, sku_id, quantity) FROM mall_stock_credit"), "101 5 3");
    // The warehouse row is already back at 100, so SKU 5 balances only through the debt: 47 in the
    // pool + 0 held + 0 sold + 3 owed = 50.
    ExpectStockIdentity();

    model::Context ctx = model::Context::Background();
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx), 0);  // not a minute old yet
    // Ages the credit past the minute that RedriveStockCredits waits, so the test does not have to
    // sleep.
    db_->Exec("UPDATE mall_stock_credit SET create_time = create_time - INTERVAL 61 SECOND");
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx), 1);
    // The credit was removed when it was added to the pool, so a further run finds nothing and the
    // pool stays at 50.
    EXPECT_EQ(eventdomain::RedriveStockCredits(ctx), 0);
    EXPECT_EQ(PoolOf(101), "50,48");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_stock_credit"), 0);
    ExpectStockIdentity();
}


// After-sale sequences of a paid order of shop 1, step by step through the storefront, the
// console and the gateway's notifications. After every step: the refunds asked of the gateway
// add up to no more than was paid (all of it once the order is refunded), every one above 0;
// the units back in the warehouse row, the SKU's count and the pool are the units of the
// refunded records; every other unit is shipped or still shippable; the order is shippable,
// waits on an open record or a refund under way, or is final.
TEST_F(Notify, AfterSaleSequencesLeaveEveryUnitAndCentInOnePlace) {
    // RaceRefunds sends two console refunds at the same time, and Notified is the gateway's
    // refunded notification. The others are single storefront or console requests.
    enum class Op { Apply, Create, Refund, RaceRefunds, Notified, Close, Open, Ship };
    struct Step {
        Op op;
        std::string a, b;  // Create: the SKU and units; the other ops: record names
        int code;          // 0, or the code expected (code 1 for the refunds refused)
        // The order's status expected once the step is done, also after a step that was refused.
        const char* status;
    };
    auto line = [](const char* sku, int num, const char* prop) {
        return Json{{"sku_id", sku}, {"num", num}, {"sku_prop", prop}};
    };
    // The cases run one after another on fresh data. In "1 of 2 units" a single unit is asked back
    // from a line of two, and the order still ends as refunded, because a line goes back whole.
    struct Case {
        const char* name;
        Json lines;
        std::vector<Step> steps;
    } cases[] = {
        {"1 of 2 units",
         Json::array({line("5", 2, "one")}),
         {{Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "r1", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r1", "", 0, "ORDER_REFUNDED"}}},
        {"line 1 then line 2 of three",
         Json::array({line("5", 1, "one"), line("6", 2, "one"), line("5", 1, "two")}),
         {{Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "r1", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r1", "", 0, "ORDER_WAIT_SHIP"},
          {Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "6", "2", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "r2", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r2", "", 0, "ORDER_WAIT_SHIP"},
          {Op::Ship, "", "", 0, "ORDER_WAIT_RECEIPT"}}},
        {"2 then 1 of one SKU on two lines",
         Json::array({line("5", 2, "one"), line("5", 1, "two")}),
         {{Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "2", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "r1", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r1", "", 0, "ORDER_WAIT_SHIP"},
          {Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 3303, "ORDER_AFTER_SALE"},
          {Op::Refund, "r2", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r2", "", 0, "ORDER_REFUNDED"}}},
        {"two records raced",
         Json::array({line("5", 1, "one"), line("6", 1, "one")}),
         {{Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "6", "1", 0, "ORDER_AFTER_SALE"},
          {Op::RaceRefunds, "r1", "r2", 0, "ORDER_REFUNDING"},
          {Op::Notified, "won", "", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "lost", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "lost", "", 0, "ORDER_REFUNDED"}}},
        {"closed, then shipped",
         Json::array({line("5", 1, "one"), line("6", 1, "one")}),
         {{Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Close, "r1", "", 0, "ORDER_WAIT_SHIP"},
          {Op::Refund, "r1", "", 1, "ORDER_WAIT_SHIP"},
          {Op::Ship, "", "", 0, "ORDER_WAIT_RECEIPT"},
          {Op::Open, "r1", "", 3306, "ORDER_WAIT_RECEIPT"}}},
        {"closed, opened, refunded",
         Json::array({line("5", 1, "one"), line("6", 1, "one")}),
         {{Op::Apply, "", "", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "5", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Create, "6", "1", 0, "ORDER_AFTER_SALE"},
          {Op::Close, "r1", "", 0, "ORDER_AFTER_SALE"},  // r2 still open
          {Op::Close, "r2", "", 0, "ORDER_WAIT_SHIP"},
          {Op::Open, "r1", "", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "r1", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r1", "", 0, "ORDER_WAIT_SHIP"},
          {Op::Open, "r2", "", 0, "ORDER_AFTER_SALE"},
          {Op::Refund, "r2", "", 0, "ORDER_REFUNDING"},
          {Op::Notified, "r2", "", 0, "ORDER_REFUNDED"}}},
    };
    std::string token;  // made for each case: the set-up drops the Redis keys it is registered in
    // Like Post, but with the console's token and no cookie. The token is captured by reference,
    // so each case's new one is used.
    auto console = [&](const std::string& path, const Json& body) {
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        token = testsupport::ConsoleToken(1, 1, 0, 1);
        const std::string id = PlaceAndPay(c.lines);
        const auto [o1, s1] = OrderOf(id, 1);
        ASSERT_EQ(Paid(s1, "T1").body, "SUCCESS");
        // Amounts are kept as Decimal, so sums and comparisons with the payment are exact and need
        // no tolerance.
        const auto paid = money::Decimal::FromString(One("SELECT trans_amount FROM mall_prepay_details WHERE "
                                                         "detail_id = " + Quoted(o1)));
        const int64_t units = Count("SELECT SUM(num) FROM mall_order_items WHERE order_id = " + Quoted(o1));
        // Units of SKUs 5 and 6 in the warehouse rows, the SKUs' counts and the pool.
        auto stock = [&] {
            // The three places are reported separately, because each one must gain exactly the
            // refunded units on its own.
            auto r = Redis()->Command("HMGET", redisservice::Key{inventory::Pool::Key(101)}, "5", "6");
            return std::vector<int64_t>{
                Count("SELECT SUM(stock_quantity) FROM mall_warehouse_stock WHERE sku_id IN (5, 6)"),
                Count("SELECT SUM(stock_num) FROM mall_skus WHERE sku_id IN (5, 6)"),
                std::stoll(r.elements.at(0).str) + std::stoll(r.elements.at(1).str)};
        };
        // The baseline is taken after the payment, so later differences show only what refunds
        // gave back.
        const std::vector<int64_t> stockPaid = stock();
        std::map<std::string, std::string> named;  // record name -> after_sale_id
        for (const auto& step : c.steps) {
            SCOPED_TRACE(std::to_string(&step - c.steps.data()));
            Json r;
            switch (step.op) {
                case Op::Apply:
                    r = Post("/mall/order/after_sales/apply", Json{{"order_id", o1}}, 1);
                    break;
                case Op::Create:
                    r = Post("/mall/order/sales_order/create",
                             Json{{"order_id", o1},
                                  {"sku_info", Json::array({Json{{"sku_id", step.a}, {"num", std::stoi(step.b)}}})},
                                  {"reason", "r"}},
                             1);
                    // Records are named r1, r2 and so on in the order in which they are created,
                    // and a refused request takes no name. The race stores "won" and "lost" in the
                    // same map, so a record created after a race would not continue the numbering
                    // directly.
                    if (r["code"] == 0) named["r" + std::to_string(named.size() + 1)] = r["data"]["after_sale_id"];
                    break;
                case Op::Refund:
                    r = console("/admin/after_sales/refund", Json{{"after_sale_id", named[step.a]}});
                    break;
                case Op::RaceRefunds: {
                    // Holds both threads until each has arrived, so the two requests leave as
                    // close together as possible. The answers are read only after both are joined.
                    std::barrier start(2);
                    Json ra, rb;
                    std::thread ta([&] {
                        start.arrive_and_wait();
                        ra = console("/admin/after_sales/refund", Json{{"after_sale_id", named[step.a]}});
                    });
                    std::thread tb([&] {
                        start.arrive_and_wait();
                        rb = console("/admin/after_sales/refund", Json{{"after_sale_id", named[step.b]}});
                    });
                    ta.join();
                    tb.join();
                    // One gets past the order's step; the other finds it under refund.
                    ASSERT_EQ((ra["code"] == 0) + (rb["code"] == 0), 1) << ra.dump() << rb.dump();
                    // Which record wins differs from run to run, so the later steps refer to these
                    // names and not to r1 or r2.
                    named["won"] = named[ra["code"] == 0 ? step.a : step.b];
                    named["lost"] = named[ra["code"] == 0 ? step.b : step.a];
                    EXPECT_EQ((ra["code"] == 0 ? rb : ra)["message"], "非售后订单无法退款");
                    // The race has made its own checks, so the common check below only needs a
                    // result that counts as success.
                    r = Json{{"code", 0}};
                    break;
                }
                case Op::Notified:
                    // The notification answers with plain text, so it is translated into a code
                    // that fits the common check.
                    r = Json{{"code", Refunded(s1, named[step.a]).body == "SUCCESS" ? 0 : -1}};
                    // A replay changes nothing.
                    if (r["code"] == 0) {
                        EXPECT_EQ(Refunded(s1, named[step.a]).body, "SUCCESS");
                    }
                    break;
                case Op::Close:
                // Both operations use the same endpoint and differ only in the type they send.
                case Op::Open:
                    r = console("/admin/after_sales/switch", Json{{"after_sale_id", named[step.a]},
                                                                  {"type", step.op == Op::Open ? "open" : "close"}});
                    break;
                case Op::Ship:
                    r = console("/admin/order/ship", Json{{"order_id", o1},
                                                          {"logistics_name", "DHL"},
                                                          {"shipment_id", "W1"},
                                                          {"is_update", true}});
                    break;
            }
            // An answer without a code counts as -1, which no step expects.
            EXPECT_EQ(r.value("code", -1), step.code) << r.dump();
            const std::string status = One("SELECT status FROM mall_order WHERE order_id = " + Quoted(o1));
            EXPECT_EQ(status, step.status);

            // Money: what the gateway was asked, each above 0, never more than was paid.
            money::Decimal asked;
            // The sum is built anew after every step. The gateway's record also holds the requests
            // of earlier cases, so it is filtered by path and by this order's serial.
            for (const auto& q : gateway_.Requests()) {
                if (q.target != kGatewayRefund) continue;
                const Json sent = Json::parse(q.body);
                if (sent["order_no"] != s1) continue;
                const auto amount = money::Decimal::FromString(sent["refund_amount"].get<std::string>());
                EXPECT_FALSE(amount.IsNegative() || amount.IsZero()) << q.body;
                asked = asked + amount;
            }
            EXPECT_LE(asked, paid);
            const auto refunded = money::Decimal::FromString(
                One("SELECT IFNULL(SUM(refund_amt), 0) FROM mall_after_sales WHERE status = 'finished' AND "
                    "order_id = " + Quoted(o1)));
            EXPECT_LE(refunded, paid);
            // Until then a refund may cover just some of the lines, so only the upper limit
            // applies. A fully refunded order must add up to the payment to the cent.
            if (status == "ORDER_REFUNDED") {
                EXPECT_EQ(refunded, paid);
            }

            // Units: back = refunded (each place), the rest shipped or shippable.
            const int64_t back = Count("SELECT IFNULL(SUM(i.num), 0) FROM mall_aftersale_items i JOIN "
                                       "mall_after_sales s ON s.after_sale_id = i.after_sale_id WHERE s.status = "
                                       "'finished' AND s.order_id = " + Quoted(o1));
            const auto now = stock();
            // Checks the warehouse rows, the SKU counts and the pool in turn. Units of a refund
            // that is merely asked for or under way must not show up in any of them yet.
            for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i] - stockPaid[i], back) << i;
            EXPECT_LE(back, units);
            if (status == "ORDER_REFUNDED") {
                // In "1 of 2 units" this means 2, because the record covers the whole line
                // although one unit was asked.
                EXPECT_EQ(back, units);
            }
            // An order waiting in after-sale has an open record to refund or close (once filed).
            if (status == "ORDER_AFTER_SALE" && step.op != Op::Apply) {
                // The step Apply is left out because the order enters after-sale there before any
                // record has been created.
                EXPECT_GT(Count("SELECT COUNT(*) FROM mall_after_sales WHERE status = 'processing' AND order_id = " +
                                Quoted(o1)),
                          0);
            }
            ExpectStockIdentity();
            // Later steps build on the state of this one, so going on after a failure would only
            // add misleading errors.
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace notify_notify_test
