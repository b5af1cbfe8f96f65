// The sourcing platform: the partner client's edge cases, the order push and its log, and the
// three signed callbacks of /api (declaration, shipment, tax rate). Shop A's account is "B12",
// B's "B123" (a longer number holding A's); the partner fake recomputes md5hex(secret + time +
// data). Real database, Redis and Redis-streams queue.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/mall_configs.h"
#include "app/model/context.h"
#include "app/service/admin/qynapi.h"
#include "app/service/mall/cargo_insurance.h"
#include "app/service/mall/order.h"
#include "tests/shop/shop_env.h"
#include "tests/support/partner_fake.h"
#include "utility/base64.h"
#include "utility/datetime.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// These two must match the "secret" members of the accounts written in SetUp: the partner fake
// checks pushes against the first, and the callback helpers sign with either one.
constexpr const char* kSecretA = "secret-a";
constexpr const char* kSecretB = "secret-b";
// Runs both before and after each test. The triggers are dropped along with the rows because a
// test that stops at a failed assertion would otherwise leave them behind, and they would refuse
// inserts in the tests that follow.
constexpr const char* kQynClean =
    "DELETE FROM mall_configs; DELETE FROM mall_skus; DELETE FROM mall_sku_tax; DELETE FROM mall_order;"
    "DELETE FROM mall_order_items; DELETE FROM mall_push_order_logs; DELETE FROM mall_order_flow_outbox;"
    "DELETE FROM mall_email_log; DELETE FROM admin_notice; DROP TRIGGER IF EXISTS sku_tax_refuse;"
    "DROP TRIGGER IF EXISTS push_log_refuse;";

// Applications for cargo insurance, counted by order.
struct CountingInsurance : service::mall::ICargoInsurance {
    // Guards the list because the replay test posts shipments from six threads, so Insured may run
    // in parallel. The tests read the list without the lock, after the callbacks concerned have
    // been answered and the threads joined.
    std::mutex mux;
    std::vector<std::string> orders;
    void Insured(model::Context&, const std::string& orderId) override {
        std::lock_guard lock(mux);
        orders.push_back(orderId);
    }
};

// Fixture with two shops whose accounts differ in number and secret. Outgoing calls are caught by
// the partner fake, incoming callbacks are built and signed by the static helpers, and results are
// read back from the tables, the two streams and the insurance counter.
class Qyn : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        partner_.Trust();
        partner_.SetSecret(kSecretA);
        // Points the client at the fake's own address, so the pushes and queries of a test arrive
        // in partner_.Requests().
        Configure(kMainDomain,
                  "qyn:\n  baseUrl: \"" + partner_.BaseUrl() + "\"\n  connectTimeout: 2\n  timeout: 5\n");
        // Must come before the Account calls below, since it empties mall_configs and would wipe
        // the accounts they write.
        db_->Exec(kQynClean);
        ClearStream("order_flow");
        ClearStream("send_email");
        // B's row first: a substring match of "B12" would find it before A's.
        Account(R"({"business_no":"B123","secret":"secret-b","wms_id":"WB","shop_code":"SB"})", kShopB);
        Account(R"({"business_no":"B12","secret":"secret-a","wms_id":"WA","shop_code":"SA"})", kShopA);
        service::mall::RegisterCargoInsurance(insurance_);
    }
    void TearDown() override {
        db_->Exec(kQynClean);
        ClearStream("order_flow");
        ClearStream("send_email");
        // Takes this test's counter out of the service again, so an application made by a later
        // test does not land in it.
        service::mall::RegisterCargoInsurance(nullptr);
        httpclient::SetRouting({});
    }
    // The shop's default zh-CN "pushConfig" record, its secret sealed as the console keeps it.
    static void Account(const std::string& json, int64_t shopId) {
        // Removing the shop's records first makes the call a replacement: a test can swap in an
        // account with an empty secret and later put the full one back without two default records
        // standing side by side.
        db_->Exec("DELETE FROM mall_configs WHERE shop_id = " + std::to_string(shopId));
        // Sealing goes by the schema of PushConfig, so the service reads the record through its
        // normal unsealing path. The result is pasted between single quotes, so the JSON passed in
        // must hold none.
        std::string sealed =
            secret::SealMembers(secret::SchemaOf<dao::PushConfig>(), dao::kPushConfigName, json);
        db_->Exec("INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES (" +
                  std::to_string(shopId) + ", 'pushConfig', 'zh-CN', '" + sealed + "', 1)");
    }
    // An empty outId makes a SKU that cannot be pushed, and the push test relies on that. The
    // price is fixed at 5, and the texts go into the statement as they stand, so they must hold no
    // quotes.
    static void AddSku(int64_t sku, int64_t shop, int64_t good, const std::string& barcode,
                       const std::string& outId) {
        db_->Exec(
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, barcode, out_id, price) VALUES (" +
            std::to_string(sku) + ", " + std::to_string(shop) + ", " + std::to_string(good) + ", '', '" +
            barcode + "', '" + outId + "', 5)");
    }
    // The fixed buyer, ID number and paid time come back in the push assertions: 'Ann' and 'Lee'
    // are expected as "LeeAnn", and the paid time as "payTime". Without a shipment the column
    // holds an empty string, not NULL, which the CONCAT checks on shipment_id depend on.
    static void AddOrder(const std::string& id, int64_t shop, const std::string& status,
                         const std::string& shipment = "") {
        db_->Exec(
            "INSERT INTO mall_order (order_id, shop_id, member_id, status, first_name, last_name, id_number, "
            "shipment_id, payment, paid_time, create_time) VALUES ('" +
            id + "', " + std::to_string(shop) + ", 7, '" + status +
            "', 'Ann', 'Lee', '110101199001011234', '" + shipment +
            "', 29.97, '2026-01-02 03:04:05', '2026-01-01 10:00:00')");
    }
    // The price is written with six decimals by std::to_string, so 9.99 enters the statement as
    // 9.990000. The title is derived from the SKU, for example 'Tea 1'.
    static void AddLine(const std::string& order, int64_t shop, int64_t sku, int num, double price) {
        db_->Exec(
            "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, title) VALUES ('" +
            order + "', " + std::to_string(shop) + ", 7, " + std::to_string(sku) + ", " +
            std::to_string(num) + ", " + std::to_string(price) + ", 'Tea " + std::to_string(sku) + "')");
    }
    // A signed callback form: data the Base64 of the record (or `data` as it stands), signed
    // with `secret`; `omit` leaves that field out.
    static Json Callback(const std::string& path, const std::string& record, const std::string& secret,
                         const std::string& omit = "", bool rawData = false) {
        // The signature is made before the omitted field is erased, so a form without "time" still
        // carries a sign that was correct for it, and the absent field is the one thing wrong with
        // it. The current time keeps such forms inside the freshness window.
        Json body = Signed(rawData ? record : utility::Base64Encode(record), secret, utility::DateTime::Now().Format());
        if (!omit.empty()) body.erase(omit);
        return Mall(path, "", body);
    }
    // The form of `data` signed with `secret` at `time` (taken as it stands).
    static Json Signed(const std::string& data, const std::string& secret, const std::string& time) {
        // The order secret, time, data is part of the contract, and the signature covers the
        // Base64 text rather than the decoded record. Passing the same three arguments again gives
        // an identical form, which the replay tests build on.
        return {{"data", data}, {"time", time}, {"sign", digest::Hex(digest::Md5(secret + time + data))}};
    }
    // The commit time inside the record is fixed, while Callback stamps the form with the current
    // time. Two calls with equal arguments therefore carry the same record but may differ in time
    // and sign, so a repeat has to be recognised by its content.
    static Json Ship(const std::string& order, const std::string& business, const std::string& secret,
                     const std::string& waybill = "SF100") {
        Json r = {{"businessNo", business},
                  {"commitTime", "2026-01-05 08:00:00"},
                  {"logisticsName", "SF"},
                  {"logisticsNo", waybill},
                  {"orderNo", order}};
        return Callback("/api/order/receiveship", r.dump(), secret);
    }
    // The defaults give a correctly signed receipt from shop A, so a test spells out just the part
    // it wants to be wrong, such as the number "B1" or the other shop's secret.
    static Json Examine(const std::string& order, const std::string& status,
                        const std::string& business = "B12", const std::string& secret = kSecretA) {
        Json r = {{"businessNo", business}, {"orderNo", order}, {"status", status}, {"msgInfo", "ok"}};
        return Callback("/api/log/examine/receive", r.dump(), secret);
    }
    // Returns the count as text, hence the comparisons with "0" and "1". The condition "1" matches
    // every row and so counts the whole log.
    static std::string Rows(const std::string& where) {
        return One("SELECT COUNT(*) FROM mall_push_order_logs WHERE " + where);
    }
    static model::Context Ctx() { return model::Context::Background(); }
    // The platform's reply to a push: the inner record as the text of "data".
    static std::string PushReply(const std::string& inner) {
        // The inner record is a string inside the outer JSON and is escaped by dump(), so even the
        // inner text "not json" travels in a valid outer reply and fails at the second parse.
        return Json{{"message", "done"}, {"data", inner}}.dump();
    }

    testsupport::PartnerFake partner_;
    std::shared_ptr<CountingInsurance> insurance_ = std::make_shared<CountingInsurance>();
};

TEST_F(Qyn, ClientCallsAtTheirEdges) {
    auto ctx = Ctx();
    auto& api = service::admin::QynApi();
    // The account check: "1" true, any other code false and no error.
    partner_.SetCode("2");
    EXPECT_FALSE(api.CheckConfig(ctx, "B12", "WA"));
    partner_.SetCode("1");
    EXPECT_TRUE(api.CheckConfig(ctx, "B12", "WA"));
    auto sent = partner_.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/extorder/searchbusiness");
    EXPECT_EQ(sent[0].body, "business_no=B12&wms_id=WA");

    // HS codes: code "0" is the plain error, an account without secret 5000 before anything is sent.
    partner_.Clear();
    partner_.SetCode("0");
    // Written as try and catch rather than EXPECT_THROW because the message is checked too.
    // ADD_FAILURE reports the case where the call returns normally.
    try {
        api.QueryHsCode(ctx, "green tea", kShopA);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "没有该商品的hscode信息");
    }
    // The body is form-encoded, so the space in "green tea" is sent as a plus sign.
    EXPECT_EQ(partner_.Requests().at(0).body, "business_no=B12&good_name=green+tea");
    Account(R"({"business_no":"B12","secret":"","wms_id":"WA"})", kShopA);
    partner_.Clear();
    try {
        api.QueryHsCode(ctx, "tea", kShopA);
        ADD_FAILURE() << "no error";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e, xerror::LACK_CONFIG_FIELD_ERROR);
    }
    EXPECT_TRUE(partner_.Requests().empty());
    // Restores the secret, since the item search further down is expected to carry a valid
    // signature.
    Account(R"({"business_no":"B12","secret":"secret-a","wms_id":"WA","shop_code":"SA"})", kShopA);

    // The rate query stores a "CN" row only for flag "success" with code "1".
    struct Case {
        // The order of the cases matters: nothing is deleted between them, so the two replies that
        // must store nothing come first and the count is still 0 when the third one writes its
        // row.
        const char* reply;
        const char* rows;
    } cases[] = {
        {R"({"flag":"failure","code":"1","message":"","data":"0.2"})", "0"},
        {R"({"flag":"success","code":"0","message":"","data":"0.2"})", "0"},
        {R"({"flag":"success","code":"1","message":"","data":"0.091"})", "1"},
    };
    for (const auto& c : cases) {
        partner_.SetBody(c.reply);
        api.QuerySkuTaxRate(ctx, kShopA, 7, 1, "690", 5);
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_tax WHERE sku_id = 1 AND country_code = 'CN'"), c.rows)
            << c.reply;
    }
    // Compares the first five characters, the length of "0.091", so any further decimals the
    // column might print do not matter.
    EXPECT_EQ(One("SELECT tax FROM mall_sku_tax WHERE sku_id = 1").substr(0, 5), "0.091");

    // The item search keeps its camel-case number and an empty goods name.
    partner_.SetBody("");
    partner_.Clear();
    api.QueryCustomsItem(ctx, kShopA, "", "690", 2);
    sent = partner_.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].signOk);
    // Compared as raw text rather than parsed JSON, which also fixes the order of the members, the
    // mix of businessNo with underscore names, and page being a number.
    EXPECT_EQ(
        sent[0].record,
        R"({"businessNo":"B12","wms_id":"WA","shop_code":"SA","good_name":"","bar_code":"690","page":2})");
}

TEST_F(Qyn, PushSendsTheSignedOrderAndLogsTheAnswer) {
    auto ctx = Ctx();
    auto& orders = service::mall::Order();
    AddSku(1, kShopA, 7, "690", "OUT1");
    // The empty out_id makes the whole order A-3 unpushable, although its first and third SKUs
    // have one. It stands in the middle so that a check of just the first or last line would miss
    // it.
    AddSku(2, kShopA, 7, "691", "");
    AddSku(3, kShopA, 7, "692", "OUT3");
    AddOrder("A-3", kShopA, "ORDER_WAIT_SHIP");
    for (int64_t sku : {1, 2, 3}) AddLine("A-3", kShopA, sku, 1, 5);
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddLine("A-1", kShopA, 1, 3, 9.99);
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP");

    // Refusals before anything is sent.
    struct Refusal {
        const char* order;
        xerror::Error code;
    } refusals[] = {{"A-3", xerror::NO_SKU_INFO}, {"none", xerror::NO_DATA}};
    for (const auto& r : refusals) {
        try {
            orders.PushOrder(ctx, r.order);
            ADD_FAILURE() << r.order << ": no error";
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e, r.code) << r.order;
        }
    }
    db_->Exec("DELETE FROM mall_configs WHERE shop_id = 202");
    EXPECT_THROW(orders.PushOrder(ctx, "B-1"), xerror::Error);
    // No Clear has run since the test began, so this covers all the refused pushes above at once.
    EXPECT_TRUE(partner_.Requests().empty());

    struct Case {
        const char* what;
        std::string inner;
        bool fails;
        const char* status;
        // The count of mails after this case, not in it: the stream is not emptied between cases.
        // It goes 0, then 1 for the code "7", and stays 1 for the plain refusal. The failing case
        // leaves the loop early, so its value is covered by the check after the loop.
        size_t mails;
    } cases[] = {
        {"accepted", R"({"flag":"success","code":"1","message":"","data":[]})", false, "0", 0},
        {"filing missing", R"({"flag":"failure","code":"7","message":"商品未备案","data":[]})", false, "1",
         1},
        {"refused", R"({"flag":"failure","code":"0","message":"no","data":[]})", false, "1", 1},
        {"inner not JSON", "not json", true, "", 1},
    };
    for (const auto& c : cases) {
        // Leaves the log with the row of the current case alone, which the single-value SELECTs on
        // push_data and receive_data below depend on.
        db_->Exec("DELETE FROM mall_push_order_logs");
        partner_.Clear();
        partner_.SetBody(PushReply(c.inner));
        if (c.fails) {
            EXPECT_THROW(orders.PushOrder(ctx, "A-1"), std::runtime_error) << c.what;
            // An answer that cannot be read raises an error and leaves no log row, unlike a
            // readable refusal, which returns normally and is logged with status 1.
            EXPECT_EQ(Rows("1"), "0") << c.what;
            continue;
        }
        auto order = orders.PushOrder(ctx, "A-1");
        EXPECT_EQ(order.MallOrder.OrderId, "A-1");
        ASSERT_EQ(order.OrderItem.size(), 1u);
        auto sent = partner_.Requests();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        const auto& f = sent[0];
        EXPECT_EQ(f.path, "/extorder/insorder?type=FD");
        EXPECT_TRUE(f.signOk) << f.body;
        // The fields must be sent as data, time, sign in that order; rfind with position 0 is a
        // starts-with test.
        size_t time = f.body.find("&time="), sign = f.body.find("&sign=");
        EXPECT_EQ(f.body.rfind("data=", 0), 0u);
        EXPECT_TRUE(time != std::string::npos && sign != std::string::npos && time < sign) << f.body;
        Json got = Json::parse(f.record);
        EXPECT_EQ(got.begin().key(), "businessNo");
        EXPECT_EQ(got["businessNo"], "B12");
        EXPECT_EQ(got["consignee"], "LeeAnn");
        EXPECT_EQ(got["consigneeName"], "LeeAnn");
        EXPECT_EQ(got["consigneeIdCard"], "110101199001011234");
        EXPECT_EQ(got["shipping_code"], "");
        EXPECT_EQ(got["payTime"], "2026-01-02 03:04:05");
        ASSERT_EQ(got["orderDetails"].size(), 1u);
        const auto& line = got["orderDetails"][0];
        EXPECT_EQ(line["thirdPartyGoodSku"], "OUT1");
        EXPECT_EQ(line["barcode"], "690");
        EXPECT_EQ(line["quantity"], 3);
        // The doubles are compared exactly, so the expected total is computed as a product instead
        // of being written as 29.97, which might round to a different last bit.
        EXPECT_EQ(line["totalPrice"].get<double>(), 3 * 9.99);
        EXPECT_EQ(Rows("type = 'push' AND status = " + std::string(c.status)), "1") << c.what;
        // The log must keep the form that really went out, including its time and sign, so the
        // expected text is put together from what the fake received.
        EXPECT_EQ(One("SELECT push_data FROM mall_push_order_logs"),
                  "data=" + f.form.at("data") + "&time=" + f.form.at("time") + "&sign=" + f.form.at("sign"));
        EXPECT_EQ(Json::parse(One("SELECT receive_data FROM mall_push_order_logs")), Json::parse(c.inner));
        EXPECT_EQ(Stream("send_email").size(), c.mails) << c.what;
    }
    // The code "7" told the merchant once, by mail and by notice.
    auto mails = Stream("send_email");
    // Counted over all four cases: neither the refusal with code "0" nor the unreadable answer may
    // add a second mail.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].dump().find("系统通知：备案商品") != std::string::npos, true) << mails[0].dump();
    EXPECT_NE(mails[0].dump().find("您的订单A-1商品未备案"), std::string::npos) << mails[0].dump();
    EXPECT_EQ(Column("SELECT CONCAT(shop_id, '|', title, '|', content) FROM admin_notice"),
              (std::vector<std::string>{"101|系统通知：备案商品|您的订单A-1商品未备案"}));
}

TEST_F(Qyn, CallbacksProveTheirSender) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP");
    const std::string receipt =
        Json{{"businessNo", "B12"}, {"orderNo", "A-1"}, {"status", "4"}, {"msgInfo", "ok"}}.dump();
    struct Case {
        const char* what;
        Json reply;
        int64_t code;
    } cases[] = {
        {"no time", Callback("/api/log/examine/receive", receipt, kSecretA, "time"), -1},
        {"not Base64", Callback("/api/log/examine/receive", "@@@", kSecretA, "", true), 1},
        {"not JSON", Callback("/api/log/examine/receive", "{not json", kSecretA), 1},
        {"A's secret naming B123", Examine("A-1", "4", "B123", kSecretA), 61},
        {"A on B's order", Examine("B-1", "4"), 61},
        {"unknown number", Examine("A-1", "4", "B1", kSecretA), 61},
        {"wrong sign", Examine("A-1", "4", "B12", kSecretB), 61},
        {"shipment of B's order", Ship("B-1", "B12", kSecretA), 61},
        {"rate of B123 by A",
         Callback("/api/sku/receiverate", R"({"business_no":"B123","bar_code":"690","rate":0.1})", kSecretA),
         61},
    };
    // -1: the frame's validation reply, whatever its code.
    for (const auto& c : cases) {
        // Any non-zero code passes here, because the refusal for a missing field comes from the
        // request validation.
        if (c.code < 0)
            EXPECT_NE(c.reply["code"], 0) << c.what << ": " << c.reply.dump();
        else
            EXPECT_EQ(c.reply["code"], c.code) << c.what << ": " << c.reply.dump();
    }
    EXPECT_EQ(Rows("1"), "0");
    EXPECT_EQ(Column("SELECT status FROM mall_order ORDER BY order_id"),
              (std::vector<std::string>{"ORDER_WAIT_SHIP", "ORDER_WAIT_SHIP"}));
    EXPECT_TRUE(Stream("order_flow").empty());

    // "B12" is A's although B's "B123" is read first; the status "4" is kept as 2.
    ASSERT_EQ(Examine("A-1", "4")["code"], 0);
    EXPECT_EQ(Rows("order_id = 'A-1' AND type = 'receive' AND status = 2"), "1");
    EXPECT_EQ(Json::parse(One("SELECT receive_data FROM mall_push_order_logs")), Json::parse(receipt));
    // The same status again is answered with 0 but adds no row, while the different status "3"
    // below adds a second one, so the log goes from 1 row to 1 and then to 2.
    ASSERT_EQ(Examine("A-1", "4")["code"], 0);
    EXPECT_EQ(Rows("1"), "1");
    ASSERT_EQ(Examine("A-1", "3")["code"], 0);
    EXPECT_EQ(Rows("order_id = 'A-1' AND status = 3"), "1");
    EXPECT_EQ(Rows("1"), "2");
}

TEST_F(Qyn, ShipmentMovesAWaitingOrderOnce) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("A-2", kShopA, "ORDER_WAIT_SHIP");
    AddOrder("A-C", kShopA, "ORDER_CLOSED");
    AddOrder("A-R", kShopA, "ORDER_REFUNDING");
    for (const char* id : {"A-C", "A-R"}) {
        EXPECT_EQ(Ship(id, "B12", kSecretA)["code"], xerror::WRONG_ORDER_STATUS.Code()) << id;
        // With no shipment stored, the expected text ends in the bare separator, for example
        // "ORDER_CLOSED|". A waybill written despite the refusal would show after it.
        EXPECT_EQ(
            One(std::string("SELECT CONCAT(status, '|', shipment_id) FROM mall_order WHERE order_id = '") +
                id + "'"),
            std::string(id == std::string("A-C") ? "ORDER_CLOSED" : "ORDER_REFUNDING") + "|");
    }
    EXPECT_EQ(Rows("1"), "0");

    Json r = Ship("A-1", "B12", kSecretA);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // CONCAT yields NULL as soon as one part is NULL, so this one comparison also proves that the
    // carrier and the waybill were both filled in. The last part is 1 when ship_time is set.
    EXPECT_EQ(
        One("SELECT CONCAT(status, '|', logistics_name, '|', shipment_id, '|', ship_time IS NOT NULL) FROM "
            "mall_order WHERE order_id = 'A-1'"),
        "ORDER_WAIT_RECEIPT|SF|SF100|1");
    EXPECT_EQ(Rows("order_id = 'A-1' AND type = 'receive' AND status = 2 AND push_data = ''"), "1");
    EXPECT_EQ(Json::parse(One("SELECT receive_data FROM mall_push_order_logs"))["logisticsNo"], "SF100");
    ASSERT_EQ(Stream("order_flow").size(), 1u);
    EXPECT_EQ(Stream("order_flow")[0]["status"], "ORDER_WAIT_RECEIPT");
    EXPECT_EQ(insurance_->orders, (std::vector<std::string>{"A-1"}));

    // The same receipt again changes nothing more; another waybill is a wrong status.
    EXPECT_EQ(Ship("A-1", "B12", kSecretA)["code"], 0);
    // Whether a repeat is harmless depends on the waybill: SF100 matches what the order already
    // holds and is answered with 0, while SF999 would change a shipped order and is refused.
    EXPECT_EQ(Ship("A-1", "B12", kSecretA, "SF999")["code"], xerror::WRONG_ORDER_STATUS.Code());
    EXPECT_EQ(Rows("1"), "1");
    EXPECT_EQ(Stream("order_flow").size(), 1u);
    EXPECT_EQ(insurance_->orders.size(), 1u);

    // Replays at once: one moves the order, every one answers 0.
    std::vector<std::thread> threads;
    // The threads just count successes, and the assertions run after the join, so a failure is
    // reported from the test's own thread.
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] { ok += Ship("A-2", "B12", kSecretA)["code"] == 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 6);
    EXPECT_EQ(Rows("order_id = 'A-2'"), "1");
    // One event from A-1 above and exactly one from the six posts for A-2; a second winner in the
    // race would make it three.
    EXPECT_EQ(Stream("order_flow").size(), 2u);
    EXPECT_EQ(insurance_->orders, (std::vector<std::string>{"A-1", "A-2"}));
}

TEST_F(Qyn, PushedRateReachesEverySkuOfTheBarCode) {
    // SKUs 1 to 3 share the bar code in shop A. SKU 4 has another bar code and SKU 5 has the same
    // one in shop B, so neither may receive a rate from A's callback.
    for (int64_t sku : {1, 2, 3}) AddSku(sku, kShopA, 7, "690", "");
    AddSku(4, kShopA, 7, "777", "");
    AddSku(5, kShopB, 8, "690", "");
    // Gives SKU 1 an existing row, so one callback has to update that row and insert new ones for
    // SKUs 2 and 3. The old update_time is there to show below that the pushed rate leaves that
    // column alone.
    db_->Exec(
        "INSERT INTO mall_sku_tax (shop_id, good_id, sku_id, country_code, tax, update_time) VALUES "
        "(101, 7, 1, 'CN', 0.01, '2020-01-01 00:00:00')");
    auto rate = [](double r) {
        return Callback(
            "/api/sku/receiverate",
            Json{{"business_no", "B12"}, {"wms_id", "WA"}, {"bar_code", "690"}, {"price", 5.0}, {"rate", r}}
                .dump(),
            kSecretA);
    };
    Json r = rate(0.091);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(
        Column("SELECT CONCAT(sku_id, '|', tax) FROM mall_sku_tax WHERE country_code = 'CN' ORDER BY sku_id"),
        (std::vector<std::string>{"1|0.091", "2|0.091", "3|0.091"}));
    EXPECT_EQ(One("SELECT update_time FROM mall_sku_tax WHERE sku_id = 1"), "2020-01-01 00:00:00");

    // An insert refused for the second SKU: the third is still written, the refusal answered.
    db_->Exec("DELETE FROM mall_sku_tax WHERE sku_id IN (2, 3)");
    db_->Exec(
        "CREATE TRIGGER sku_tax_refuse BEFORE INSERT ON mall_sku_tax FOR EACH ROW "
        "IF NEW.sku_id = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused sku 2'; END IF");
    // This form may be signed in the same second as the one for 0.091 and is still expected to
    // take effect, so an equal signing time must not count as older.
    r = rate(0.13);
    EXPECT_EQ(r["code"], 1) << r.dump();
    EXPECT_NE(r["message"].get<std::string>().find("refused sku 2"), std::string::npos) << r.dump();
    EXPECT_EQ(Column("SELECT CONCAT(sku_id, '|', tax) FROM mall_sku_tax ORDER BY sku_id"),
              (std::vector<std::string>{"1|0.130", "3|0.130"}));
}

// Every signed callback against the server's clock, with the default window of 300 s: a time
// within it either way is served, one outside it, a year old or not the platform's text is
// refused with 2002 and changes nothing; the same form again changes nothing more; a retry of a
// form that failed is served; an older rate after a newer one changes nothing.
TEST_F(Qyn, CallbacksAreFreshAndCannotBeReplayed) {
    // Has to agree with the server's default window. The cases below keep 30 s away from its edge:
    // a form stamped 270 s back stays valid for another 30 s, and one stamped 330 s ahead stays
    // refused as long, so a slow run does not tip them over.
    constexpr int64_t kWindow = 300;
    AddSku(1, kShopA, 7, "690", "");
    auto at = [](int64_t offset) { return utility::DateTime::FromUnix(timeutil::NowUTC().unix + offset).Format(); };
    auto examine = [](const std::string& status, const std::string& msg = "ok") {
        return Json{{"businessNo", "B12"}, {"orderNo", "A-1"}, {"status", status}, {"msgInfo", msg}}.dump();
    };
    auto ship = [] {
        return Json{{"businessNo", "B12"}, {"commitTime", "2026-01-05 08:00:00"}, {"logisticsName", "SF"},
                    {"logisticsNo", "SF100"}, {"orderNo", "A-1"}}
            .dump();
    };
    auto rate = [](double r) {
        return Json{{"business_no", "B12"}, {"wms_id", "WA"}, {"bar_code", "690"}, {"price", 5.0}, {"rate", r}}
            .dump();
    };
    // Hides the fixture's Callback() inside this test, so forms are posted through Mall and
    // Signed, which also lets each case choose its own time.
    struct Callback {
        const char* path;
        std::string record;
        // IFNULL is needed because MAX over no rows is NULL and would turn the whole text into
        // NULL. The examine query gives "0|" before and "1|2" after a served form, and the rate
        // query "0|" and then "1|0.091".
        std::string effect;  // what a served form leaves, as one text
    } callbacks[] = {
        {"/api/log/examine/receive", examine("4"),
         "SELECT CONCAT(COUNT(*), '|', IFNULL(MAX(status), '')) FROM mall_push_order_logs"},
        {"/api/order/receiveship", ship(),
         "SELECT CONCAT(status, '|', shipment_id, '|', (SELECT COUNT(*) FROM mall_push_order_logs)) FROM "
         "mall_order WHERE order_id = 'A-1'"},
        {"/api/sku/receiverate", rate(0.091),
         "SELECT CONCAT(COUNT(*), '|', IFNULL(MAX(tax), '')) FROM mall_sku_tax WHERE sku_id = 1"},
    };
    struct Time {
        const char* what;
        std::string time;
        bool fresh;
    };
    // Read against the clock when a callback's cases start.
    auto times = [&] {
        return std::vector<Time>{
            {"now", at(0), true},
            {"within, behind", at(-(kWindow - 30)), true},
            {"within, ahead", at(kWindow - 30), true},
            {"outside, behind", at(-(kWindow + 30)), false},
            {"outside, ahead", at(kWindow + 30), false},
            {"a year old", at(-365 * 86400), false},
            {"far ahead", "2099-01-01 00:00:00", false},
            {"not a time", "not-a-time", false},
            {"zero", "0", false},
            {"a bare date", at(0).substr(0, 10), false},
            {"ISO form", at(0).replace(10, 1, "T"), false},
            {"text after it", at(0) + "Z", false},
        };
    };
    // Returns to one waiting order with no logs, rates or triggers. The SKU and the accounts stay,
    // and so does the insurance counter, which keeps growing through the test.
    auto reset = [] {
        db_->Exec(
            "DELETE FROM mall_push_order_logs; DELETE FROM mall_sku_tax; DELETE FROM mall_order; "
            "DROP TRIGGER IF EXISTS push_log_refuse; DROP TRIGGER IF EXISTS sku_tax_refuse;");
        AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP");
        ClearStream("order_flow");
    };
    for (const auto& cb : callbacks) {
        SCOPED_TRACE(cb.path);
        reset();
        const std::string untouched = One(cb.effect);
        const std::string data = utility::Base64Encode(cb.record);
        std::string served;
        for (const auto& t : times()) {
            SCOPED_TRACE(t.what);
            // Needed for every case: with the effect of an earlier served form still in place, a
            // refusal could not be told from a form that was wrongly served.
            reset();
            Json r = Mall(cb.path, "", Signed(data, kSecretA, t.time));
            EXPECT_EQ(r["code"], t.fresh ? 0 : xerror::REQUEST_PARAMETER_WRONG.Code()) << r.dump();
            if (t.fresh) {
                EXPECT_NE(One(cb.effect), untouched);
                // Kept as the reference for the replay and retry checks below, which must end in
                // this same state.
                served = One(cb.effect);
            } else {
                EXPECT_EQ(One(cb.effect), untouched);
                // The effect query reads tables only, so the stream is checked on its own: a
                // refused shipment must not announce a status change.
                EXPECT_TRUE(Stream("order_flow").empty());
            }
        }

        // A replay within the window: answered, nothing more changes (not even a time stamp).
        reset();
        // Built once and posted four times, so time, data and sign are identical in each post,
        // unlike repeated calls of Ship or Examine.
        const Json form = Signed(data, kSecretA, at(-10));
        ASSERT_EQ(Mall(cb.path, "", form)["code"], 0);
        // Back-dates the log row so that a replay which rewrote it would show up in create_time.
        // For the rate callback the log is empty and this changes nothing.
        db_->Exec("UPDATE mall_push_order_logs SET create_time = '2020-01-01 00:00:00'");
        const size_t flows = Stream("order_flow").size();
        // A snapshot instead of a fixed number, because shipments served in the earlier cases have
        // already been counted and reset does not clear the list.
        const size_t insured = insurance_->orders.size();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Mall(cb.path, "", form)["code"], 0);
        EXPECT_EQ(One(cb.effect), served);
        // Builds a vector of one back-dated stamp when the log has its row, or an empty one for
        // the rate callback, which writes no log.
        EXPECT_EQ(Column("SELECT create_time FROM mall_push_order_logs"),
                  std::vector<std::string>(Rows("1") == "1" ? 1 : 0, "2020-01-01 00:00:00"));
        EXPECT_EQ(Stream("order_flow").size(), flows);
        EXPECT_EQ(insurance_->orders.size(), insured);

        // The platform's retry of a form that failed here is served within the window.
        reset();
        // Both triggers are set for each callback: the examine and shipment callbacks fail at the
        // push log, the rate callback at the tax table.
        db_->Exec(
            "CREATE TRIGGER push_log_refuse BEFORE INSERT ON mall_push_order_logs FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused log'");
        db_->Exec(
            "CREATE TRIGGER sku_tax_refuse BEFORE INSERT ON mall_sku_tax FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused tax'");
        const Json retried = Signed(data, kSecretA, at(-20));
        EXPECT_NE(Mall(cb.path, "", retried)["code"], 0);
        // For a shipment this covers more than the refused log row: the order's status and waybill
        // must also be as before, so the move and its log stand or fall together.
        EXPECT_EQ(One(cb.effect), untouched);
        db_->Exec("DROP TRIGGER push_log_refuse; DROP TRIGGER sku_tax_refuse");
        // The identical form must now go through, so a failed attempt may not leave it marked as
        // already used.
        EXPECT_EQ(Mall(cb.path, "", retried)["code"], 0);
        EXPECT_EQ(One(cb.effect), served);
    }

    // Rates in the order they were signed, whatever order they arrive in: an older one after a
    // newer one (here the receipt of 0.5 replayed after 0.09) changes nothing; a newer one wins.
    reset();
    auto postRate = [&](double r, const std::string& time) {
        return Mall("/api/sku/receiverate", "", Signed(utility::Base64Encode(rate(r)), kSecretA, time));
    };
    // Fixed once, so the second post of 0.5 with t120 is the very same form as the first.
    const std::string t120 = at(-120), t90 = at(-90), t60 = at(-60), t30 = at(-30);
    ASSERT_EQ(postRate(0.5, t120)["code"], 0);
    ASSERT_EQ(postRate(0.09, t60)["code"], 0);
    EXPECT_EQ(postRate(0.5, t120)["code"], 0);
    // This form has not been seen before, so recognising replays would not stop it. It is passed
    // over because t90 lies before t60, the signing time of the stored 0.09, and it is still
    // answered with 0.
    EXPECT_EQ(postRate(0.3, t90)["code"], 0);
    EXPECT_EQ(One("SELECT tax FROM mall_sku_tax WHERE sku_id = 1"), "0.090");
    ASSERT_EQ(postRate(0.13, t30)["code"], 0);
    EXPECT_EQ(One("SELECT tax FROM mall_sku_tax WHERE sku_id = 1"), "0.130");
    // The stored time is the one the form was signed with, not the time of arrival; later rates
    // are ordered against it.
    EXPECT_EQ(One("SELECT rate_time FROM mall_sku_tax WHERE sku_id = 1"), t30);
}

}  // namespace
}  // namespace shoptest
