// The payment and refund providers against the real database and a fake gateway: what the
// gateway receives, the pay window, the shops' merchant ids and the failures that send nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/domain/orderdomain/payment/payment.h"
#include "app/domain/orderdomain/refund/refund.h"
#include "app/logic/admin/config/config.h"
#include "app/logic/admin/shop/shop.h"
#include "app/logic/mall/prepay/prepay.h"
#include "app/service/admin/config.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/prepay.h"
#include "db/database.h"
#include "tests/payment/payment_env.h"
#include "tests/support/suites.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"

namespace payment_provider_test {
namespace {

using paytest::ErrorText;
using testsupport::FakeHttpServer;
using testsupport::HttpExchange;
using testsupport::HttpReply;

constexpr int64_t kNow = 1900000000;  // the providers' clock in these tests

// The providers take their input from three places: the config file that Configure() writes, the
// shop and prepay rows inserted once for the suite, and the order or sale each test builds. The
// gateway is a member, so its request log starts empty in each test, while the rows are shared and
// must not be changed by a test.
class Providers : public testsupport::SchemaSuite {
protected:
    // The shops cover the three states of payment settings: 41 has a merchant id of its own, 42
    // has none and falls back to the default, 43 holds text that cannot be parsed. The prepay row
    // ties order O-41 to sub-order S-41 for the refunds.
    static void SetUpTestSuite() {
        SchemaSuite::SetUpTestSuite();
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title, payment_setter) VALUES "
            "(41, 1, 'A', '{\"merchant_id\": 1001}'), (42, 1, 'B', ''), (43, 1, 'C', 'not json');"
            "INSERT INTO mall_prepay_details (prepay_id, detail_id, sub_serial_id) VALUES ('P1', 'O-41', "
            "'S-41')");
    }
    void SetUp() override {
        // Restores the complete settings, as a test may have blanked some of them with its own
        // Configure() call.
        Configure("https://shop.test", "app-1");
        service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
        service::admin::RegisterShop(std::make_shared<logic::admin::sShop>());
        service::mall::RegisterPrepay(std::make_shared<logic::mall::sPrepay>());
        paytest::Route({{"gw.test", &gateway_}});
    }
    void TearDown() override { httpclient::SetRouting({}); }

    // An empty domain or application id stands for a setting that is missing. The merchant id is
    // text here because a test also passes one that is not a number.
    void Configure(const std::string& domain, const std::string& appId, const std::string& mchId = "777") {
        testsupport::WriteTestConfig(
            db_->Name(), testsupport::UniqueName("pv_"),
            "pay:\n  defaultMchId: \"" + mchId + "\"\n  defaultAppId: \"" + appId +
                "\"\n  defaultAppSecret: \"sec-1\"\n  gatewayUrl: \"https://gw.test\"\n",
            "  domain: \"" + domain + "\"\n");
        // The config file is new, so the database connection has to be set up again from it.
        db::DB().Reload();
    }

    // Two shop orders paid in EUR at 7.2 from quote totals 10 and 2.5; the pay window ends
    // `left` seconds after kNow (none: no end time).
    static dao::OrderPersistence TwoShops(std::optional<int64_t> left = 1200) {
        dao::OrderPersistence p;
        p.PrepayId = "SER-1";
        p.MemberId = 5005;
        p.TransCurrency = "EUR";
        entity::MallOrder a, b;
        // 10 * 7.2 = 72 for the first order and 2.5 * 7.2 = 18 for the second, which adds up to
        // the payment amount of 90.
        a.ShopId = 41, a.OrderId = "SUB-A", a.Payment = 72;
        b.ShopId = 42, b.OrderId = "SUB-B", b.Payment = 18;
        p.Orders = {a, b};
        p.PaymentAmount = 90;
        entity::MallOrderItems item;
        // Long enough that the description has to be cut.
        item.Title = std::string(45, 'x');
        p.Items = {item};
        if (left) p.PrepayList.Prepay.EndTime = utility::DateTime::FromUnix(kNow + *left);
        return p;
    }
    // Builds a provider for pay way 18 and pays at once. The local clock holds the time at kNow
    // until the payment is done, so the seconds left are exactly EndTime - kNow.
    static payment::Result Pay(dao::OrderPersistence p) {
        payment::SceneInfo scene;
        scene.SceneType = "NATIVE";
        timeutil::ManualClock clock(utility::DateTime::FromUnix(kNow));
        return payment::NewProvider(std::move(p), scene, 18).Payment();
    }
    // The JSON of the last request the gateway received on `path`; null when none.
    rec::Json Last(const std::string& path) {
        rec::Json out;
        // The log is in order of arrival, so a later match overwrites an earlier one and the last
        // remains.
        for (const auto& r : gateway_.Requests())
            if (r.target == path) out = rec::Json::parse(r.body);
        return out;
    }
    size_t Sent(const std::string& path) {
        size_t n = 0;
        for (const auto& r : gateway_.Requests()) n += r.target == path;
        return n;
    }

    FakeHttpServer gateway_{
        [](const HttpExchange& r) {
            if (r.target == "/v1/open/merchant/authorize")
                return HttpReply{200, R"({"code":0,"data":{"access_token":"tk"}})"};
            if (r.target == "/v1/api/order/payment")
                return HttpReply{200, R"({"code":0,"data":{"native":{"qr_code_summary":"q"}}})"};
            // Any other path gets this answer; in these tests that is the refund. The replies here
            // carry no "msg", which the client accepts on success.
            return HttpReply{200, R"({"code":0,"data":{"order_status":"REFUNDING"}})"};
        },
        true,
        {"gw.test"}};
};

TEST_F(Providers, PaymentSendsOneSubOrderPerShopOrderInOrder) {
    payment::Result res = Pay(TwoShops());
    // The kinds of payment that the gateway did not return are left out of the result, not written
    // as null.
    EXPECT_EQ(rec::ToJson(res).dump(), R"({"native":{"qr_code_summary":"q"}})");

    rec::Json req = Last("/v1/api/order/payment");
    ASSERT_TRUE(req.is_object());
    // The title of 45 is cut to 41 before the suffix is added. In UTF-8 that is 41 + 9 = 50 bytes.
    const std::string description = std::string(41, 'x') + "等商品";
    EXPECT_EQ(req["master_order_no"], "SER-1");
    // Amounts travel as text without padding: "90", not "90.00". The fee further down is the fixed
    // text "0.00".
    EXPECT_EQ(req["total_amount"], "90");
    EXPECT_EQ(req["attach"], "5005");
    EXPECT_EQ(req["description"], description);
    EXPECT_EQ(req["currency"], "EUR");
    EXPECT_EQ(req["expires_in_seconds"], 1200);
    EXPECT_EQ(req["pay_way_id"], 18);
    EXPECT_EQ(req["scene_info"]["scene_type"], "NATIVE");
    ASSERT_EQ(req["sub_orders"].size(), 2u);
    const auto& a = req["sub_orders"][0];
    const auto& b = req["sub_orders"][1];
    EXPECT_EQ(a["sub_order_no"], "SUB-A");
    EXPECT_EQ(a["corvel_mch_id"], 1001);  // the shop's own merchant id
    EXPECT_EQ(a["inherent_amount"], "72");
    EXPECT_EQ(b["sub_order_no"], "SUB-B");
    EXPECT_EQ(b["corvel_mch_id"], 777);  // no payment settings: the default
    EXPECT_EQ(b["inherent_amount"], "18");
    // Both sub-orders share the description, the member id and the callback; just the order
    // number, merchant id and amount differ.
    for (const auto* s : {&a, &b}) {
        EXPECT_EQ((*s)["additional_fee"], "0.00");
        EXPECT_EQ((*s)["callback_url"], "https://shop.test/notify/paid");
        EXPECT_EQ((*s)["description"], description);
        EXPECT_EQ((*s)["attach"], "5005");
    }
}

TEST_F(Providers, PayWindowAndFailuresThatSendNothing) {
    // Each case changes a fresh copy of the two-shop order. The error is the text from
    // ErrorText(), where "" stands for a payment that went out.
    struct Case {
        const char* name;
        std::function<void(dao::OrderPersistence&)> change;
        std::string error;
        // Checked for successful cases only. With 1200 + 9000 = 10200 seconds left the gateway is
        // told 7200; with 1 second left it is told 1. With 0 left the payment is refused.
        int64_t expires;
    } cases[] = {
        {"window longer than the gateway allows", [](auto& p) { p.PrepayList.Prepay.EndTime->unix += 9000; },
         "", 7200},
        {"one second left", [](auto& p) { p.PrepayList.Prepay.EndTime->unix = kNow + 1; }, "", 1},
        {"window over", [](auto& p) { p.PrepayList.Prepay.EndTime->unix = kNow; }, "<coded 3012>", 0},
        {"no end time", [](auto& p) { p.PrepayList.Prepay.EndTime.reset(); }, "<coded 3012>", 0},
        {"shop missing", [](auto& p) { p.Orders[1].ShopId = 999; }, "<coded 3500>", 0},
        {"payment settings unreadable", [](auto& p) { p.Orders[1].ShopId = 43; }, "<coded 3502>", 0},
        {"3-character title, amounts with cents",
         [](auto& p) {
             // This case has to stay last: the checks after the loop read the last payment the
             // gateway received.
             p.Items[0].Title = "黑茶壶";
             p.Orders[0].Payment = 12.5;
             p.PaymentAmount = 30.5;
         },
         "", 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log runs through all cases, so each one is measured against the count before it.
        size_t before = Sent("/v1/api/order/payment");
        dao::OrderPersistence p = TwoShops();
        c.change(p);
        EXPECT_EQ(ErrorText([&] { Pay(p); }), c.error);
        // A refused case must leave the count as it was, so the shops and the pay window are
        // checked before the payment is sent.
        EXPECT_EQ(Sent("/v1/api/order/payment"), before + (c.error.empty() ? 1 : 0));
        if (c.error.empty()) {
            EXPECT_EQ(Last("/v1/api/order/payment")["expires_in_seconds"], c.expires);
        }
    }
    rec::Json last = Last("/v1/api/order/payment");
    // A title of three characters is kept whole and still gets the suffix.
    EXPECT_EQ(last["description"], "黑茶壶等商品");
    EXPECT_EQ(last["total_amount"], "30.5");
    EXPECT_EQ(last["sub_orders"][0]["inherent_amount"], "12.5");
}

TEST_F(Providers, PaymentSettingsChecks) {
    // An empty application id is reported by the provider itself, with a text of its own.
    Configure("https://shop.test", "");
    EXPECT_EQ(ErrorText([&] { Pay(TwoShops()); }), "payment application not set");
    // Two settings are unusable here, and the error names the domain.
    Configure("", "app-1", "not-a-number");
    EXPECT_EQ(ErrorText([&] { Pay(TwoShops()); }), "server.domain not set");
    // Both failures come before the token exchange, so the gateway has seen nothing so far.
    EXPECT_EQ(Sent("/v1/open/merchant/authorize"), 0u);
    Configure("https://shop.test", "app-1", "not-a-number");
    Pay(TwoShops());
    // A default merchant id that is not a number is sent as 0, and the payment still goes out.
    EXPECT_EQ(Last("/v1/api/order/payment")["sub_orders"][1]["corvel_mch_id"], 0);
}

// The order id picks the prepay row and so the sub-order number. The sale says shop 41 throughout,
// while the merchant id follows the shop row given to the provider.
dao::AfterSales Sale(const std::string& orderId) {
    dao::AfterSales s;
    s.AfterSale.AfterSaleId = "AS-77";
    s.AfterSale.OrderId = orderId;
    s.AfterSale.ShopId = 41;
    s.AfterSale.RefundAmt = 12.5;
    s.AfterSale.Reason = "broken lid";
    return s;
}

// Reads the row through the shop service, so the payment settings are the text stored for the
// suite.
entity::MallShops ShopRow(int64_t id) {
    model::Context ctx = model::Context::Background();
    return service::admin::Shop().GetByShopId(ctx, id);
}

TEST_F(Providers, RefundAsksForTheDetailsSubOrder) {
    // The sale names O-41, and the gateway must be asked about S-41, the sub-order number from the
    // prepay row.
    refund::NewProvider(Sale("O-41"), ShopRow(41)).Refund();
    rec::Json req = Last("/v1/api/order/refund");
    ASSERT_TRUE(req.is_object());
    EXPECT_EQ(req.dump(),
              R"({"corvel_mch_id":1001,"order_no":"S-41","refund_no":"AS-77","refund_amount":"12.5",)"
              R"("reason":"broken lid","callback_url":"https://shop.test/notify/refunded"})");
    // The same sale with shop 42, which has no settings, so the default merchant id 777 is used.
    refund::NewProvider(Sale("O-41"), ShopRow(42)).Refund();
    EXPECT_EQ(Last("/v1/api/order/refund")["corvel_mch_id"], 777);
}

TEST_F(Providers, RefundFailures) {
    // There is no prepay row for this order. The lookup on its own reports 2201, as the last test
    // shows, and the refund turns that into 3012.
    EXPECT_EQ(ErrorText([&] { refund::NewProvider(Sale("O-none"), ShopRow(41)).Refund(); }), "<coded 3012>");
    // Shop 43's settings cannot be parsed, which gives the same code as for a payment.
    EXPECT_EQ(ErrorText([&] { refund::NewProvider(Sale("O-41"), ShopRow(43)).Refund(); }), "<coded 3502>");
    Configure("", "app-1");
    EXPECT_EQ(ErrorText([&] { refund::NewProvider(Sale("O-41"), ShopRow(41)).Refund(); }),
              "server.domain is not set");
    // Unlike a payment, a refund without an application id gets as far as the gateway client, and
    // the text is the client's.
    Configure("https://shop.test", "");
    EXPECT_EQ(ErrorText([&] { refund::NewProvider(Sale("O-41"), ShopRow(41)).Refund(); }),
              "access_token is must for DialSettings");
    // None of the four failures reached the refund path.
    EXPECT_EQ(Sent("/v1/api/order/refund"), 0u);
}

TEST_F(Providers, PrepayDetailByOrderId) {
    model::Context ctx = model::Context::Background();
    EXPECT_EQ(service::mall::Prepay().GetPrepayDetailsByDetailID(ctx, "O-41").SubSerialId, "S-41");
    EXPECT_EQ(ErrorText([&] { service::mall::Prepay().GetPrepayDetailsByDetailID(ctx, "O-none"); }),
              "<coded 2201>");
}

}  // namespace
}  // namespace payment_provider_test
