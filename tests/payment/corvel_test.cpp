// The payment-gateway client against a fake gateway: the token exchange and its reuse, the
// reply rules (status not examined, "msg" verbatim, decoding failures), the wire records.
#include "app/service/corvel/corvel.h"

#include <cstdint>
#include <limits>
#include <string>

#include "tests/payment/payment_env.h"
#include "utility/record/record_json.h"

namespace payment_corvel_test {
namespace {

using paytest::ErrorText;
using testsupport::FakeHttpServer;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// The reply names its type and token apart; the requests after the exchange must join them as
// "Bearer tok-9". Its time field holds plain text, and the exchange still succeeds.
constexpr const char* kToken =
    R"({"code":0,"msg":"ok","data":{"token_type":"Bearer","access_token":"tok-9","authorized_time":"x"}})";

// Each test keeps its fake as a local and reaches it through Client(), which routes gw.test to it.
// TearDown() runs after that local is gone, so it clears the routing and no later test is sent to
// a closed port.
class Corvel : public ::testing::Test {
protected:
    void TearDown() override { httpclient::SetRouting({}); }
    // Replaces the current routing before the client exists, so the first request already reaches
    // this fake. The fake must outlive the calls made through the client.
    corvel::Client Client(const FakeHttpServer& fake, std::string base = "https://gw.test") {
        paytest::Route({{"gw.test", &fake}});
        return corvel::NewClient(
            ctx_, {corvel::WithHTTPClient(corvel::NewHTTPClient(std::chrono::seconds(2))),
                   corvel::WithURL(std::move(base)), corvel::WithInstantAuth("app-1", "sec-1")});
    }
    model::Context ctx_ = model::Context::Background();
};

// A gateway whose token exchange succeeds and whose other paths answer `reply`.
FakeHttpServer Gateway(HttpReply reply) {
    // The reply is captured by value because requests arrive after this function has returned.
    // Matching the end of the target lets the exchange also answer under "//v1/...", which a base
    // URL ending in "/" produces.
    return FakeHttpServer(
        [reply](const HttpExchange& r) {
            if (r.target.ends_with("/v1/open/merchant/authorize")) return HttpReply{200, kToken};
            return reply;
        },
        true, {"gw.test"});
}

TEST_F(Corvel, TokenFirstThenBearerAndOneRequestOnReuse) {
    FakeHttpServer fake =
        Gateway({200, R"({"code":0,"msg":"","data":{"native":{"qr_code_summary":"qr-1"}}})"});
    corvel::Client c = Client(fake);
    corvel::model::PaymentRes res = c.Payment({});
    // The reply's data holds just "native", so the other two kinds must stay unset instead of
    // turning into empty records.
    EXPECT_FALSE(res.Data.H5.has_value());
    EXPECT_FALSE(res.Data.Jsapi.has_value());
    ASSERT_TRUE(res.Data.Native.has_value());
    EXPECT_EQ(res.Data.Native->QrCodeSummary, "qr-1");
    c.Refund({});

    auto reqs = fake.Requests();
    // One exchange, one payment and one refund. A second exchange before the refund would make
    // four.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/v1/open/merchant/authorize");
    EXPECT_EQ(reqs[0].body, R"({"app_id":"app-1","app_secret":"sec-1"})");
    EXPECT_EQ(reqs[0].Header("Authorization"), "");
    EXPECT_EQ(reqs[1].target, "/v1/api/order/payment");
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(reqs[2].target, "/v1/api/order/refund");
    EXPECT_EQ(reqs[2].Header("Authorization"), "Bearer tok-9");
}

TEST_F(Corvel, ReplyRules) {
    // The body's code decides the outcome: code 1 fails under status 200, and code 0 passes under
    // status 500. The percent sign in "50% off" shows that the message is not used as a format
    // string.
    struct Case {
        const char* name;
        HttpReply reply;
        std::string error;  // "" = success; "decode" = any decoding failure
    } cases[] = {
        {"code 1 under 200", {200, R"({"code":1,"msg":"50% off"})"}, "50% off"},
        {"code 0 under 500", {500, R"({"code":0,"msg":"","data":{}})"}, ""},
        {"error page", {502, "<html>bad gateway</html>"}, "decode"},
        {"empty body", {200, ""}, "decode"},
        {"wrong member type", {200, R"({"code":"zero"})"}, "decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake and a new client for each case keep a token or reply from carrying over to
        // the next one.
        FakeHttpServer fake = Gateway(c.reply);
        corvel::Client client = Client(fake);
        std::string err = ErrorText([&] { client.GetPayWays({"USD", "US"}); });
        if (c.error == "decode") {
            EXPECT_FALSE(err.empty());
            // The rest of the text depends on what failed to parse, so just this word is required.
            EXPECT_NE(err.find("decode"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, c.error);
        }
    }
}

TEST_F(Corvel, TokenFailuresAndMissingSettings) {
    // This fake answers the exchange itself with code 7, so the payment ends with the exchange's
    // message.
    FakeHttpServer fake(
        [](const HttpExchange&) {
            return HttpReply{200, R"({"code":7,"msg":"app 100% unknown"})"};
        },
        true, {"gw.test"});
    corvel::Client c = Client(fake);
    EXPECT_EQ(ErrorText([&] { c.Payment({}); }), "app 100% unknown");
    EXPECT_EQ(fake.Requests().size(), 1u);  // the payment is not sent without a token

    paytest::Route({{"gw.test", &fake}});
    // Without WithInstantAuth there is nothing to trade for a token. The client is still built;
    // the error comes with the first call.
    corvel::Client noCreds = corvel::NewClient(ctx_, {corvel::WithURL("https://gw.test")});
    EXPECT_EQ(ErrorText([&] { noCreds.Refund({}); }), "access_token is must for DialSettings");
    // A null HTTP client is likewise accepted here and reported when Refund() runs, since
    // NewClient() stands outside ErrorText().
    corvel::Client noHttp =
        corvel::NewClient(ctx_, {corvel::WithHTTPClient(nullptr), corvel::WithInstantAuth("a", "b")});
    EXPECT_EQ(ErrorText([&] { noHttp.Refund({}); }), "http client is must for DialSettings");
    // Still the one exchange from the first client: both incomplete clients fail before sending
    // anything.
    EXPECT_EQ(fake.Requests().size(), 1u);

    EXPECT_EQ(corvel::NewClient(ctx_, {}).URL(), corvel::kDefaultURL);
}

TEST_F(Corvel, WireRecordsInOrderWithExactIds) {
    // 2^64 - 1 cannot be held by a double, which would round it up to 2^64. The id therefore has
    // to stay an integer when read from the reply and when written to the payment.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    FakeHttpServer fake = Gateway(
        {200,
         R"({"code":0,"msg":"","data":{"list":[{"pay_way_id":18446744073709551615,"logo":"l","description":"d"}],"total":1}})"});
    // A base URL ending in "/" keeps its double slash.
    corvel::Client c = Client(fake, "https://gw.test/");
    auto ways = c.GetPayWays({"EUR", "DE"});
    ASSERT_EQ(ways.Data.List.size(), 1u);
    EXPECT_EQ(ways.Data.List[0].PayWayId, kMax);

    corvel::model::PaymentReq req;
    req.MasterOrderNo = "M1";
    req.TotalAmount = "10.5";
    req.ExpiresInSeconds = 60;
    req.PayWayId = kMax;
    // The values are set by position: merchant id, order number, description, attach, amount, fee,
    // callback. The body below shows which name each one gets.
    req.SubOrders.push_back({9, "S1", "d", "a", "10.5", "0.00", "https://x/notify/paid"});
    req.SceneInfo.SceneType = "NATIVE";
    // The fake answers the payment with the pay-way list too. Members that a payment reply does
    // not know are no error.
    EXPECT_EQ(ErrorText([&] { c.Payment(req); }), "");

    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].target, "//v1/open/merchant/authorize");
    EXPECT_EQ(reqs[1].target, "//v1/api/payway/get");
    EXPECT_EQ(reqs[1].body, R"({"currency":"EUR","customs_country":"DE"})");
    // Compared as text, so the order of the members counts, and unset texts must appear as ""
    // instead of being left out.
    EXPECT_EQ(
        reqs[2].body,
        R"({"master_order_no":"M1","total_amount":"10.5","attach":"","description":"","currency":"",)"
        R"("expires_in_seconds":60,"sub_orders":[{"corvel_mch_id":9,"sub_order_no":"S1","description":"d",)"
        R"("attach":"a","inherent_amount":"10.5","additional_fee":"0.00","callback_url":"https://x/notify/paid"}],)"
        R"("pay_way_id":18446744073709551615,"scene_info":{"scene_type":"NATIVE","device_id":"",)"
        R"("payer_client_ip":"","h5_type":"","h5_app_name":"","h5_app_url":""}})");
}

TEST_F(Corvel, SlowGatewayEndsAtTheClientsTimeOut) {
    // The gateway hangs on each request, so the call already ends in the token exchange.
    FakeHttpServer fake([](const HttpExchange&) { return HttpReply::Hang(); }, true, {"gw.test"});
    paytest::Route({{"gw.test", &fake}});
    corvel::Client c = corvel::NewClient(
        ctx_, {corvel::WithHTTPClient(corvel::NewHTTPClient(std::chrono::milliseconds(300))),
               corvel::WithURL("https://gw.test"), corvel::WithInstantAuth("a", "b")});
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c.Payment({}), httpclient::Error);
    // Far above the 300 ms limit so that a busy machine passes, yet low enough to show that the
    // call did end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace payment_corvel_test
