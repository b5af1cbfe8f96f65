// The shop's funds and recharge page over the store-service client, against a fake platform
// that checks every signature.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/service/transport/transport.h"
#include "tests/shop/shop_env.h"
#include "tests/support/store_fake.h"
#include "utility/httpclient/httpclient.h"
#include "utility/secret/secret.h"

namespace shoptest {
namespace {

// Calls the funds and recharge endpoints as shop A while a fake store platform answers the
// outgoing requests. The fake records what it receives and counts the requests it finds bad. Its
// settings reach the application through extraYaml_, which takes effect when the configuration is
// made. Each test scripts the platform's replies, sends a console request, and then checks the
// reply together with the bodies sent or the registration columns of the shop's row.
constexpr const char* kQr = "/9j/4AAQSkZJRgABAQ==";

class StoreFunds : public Shops {
protected:
    void SetUp() override {
        fake_ = std::make_unique<testsupport::StoreServiceFake>("tok-shop", "code-shop");
        fake_->Trust();
        // This must be filled before the base set-up so that the configuration made there includes
        // the fake. A later change needs another Configure call, as the last test makes.
        extraYaml_ = fake_->ConfigYaml();
        Shops::SetUp();
    }
    void TearDown() override {
        // Routing and configuration are restored while the fake still exists, so nothing is left
        // pointing at a server that has gone. extraYaml_ is emptied before Configure, which would
        // otherwise bring the fake's settings back.
        httpclient::SetRouting({});
        extraYaml_.clear();
        Configure(kMainDomain);
        fake_.reset();
    }
    static httptest::Reply Get(const std::string& target) { return Send(tokenA_, "GET", target, ""); }
    // Parsing with exceptions off gives a discarded value for a body that is not JSON, instead of
    // throwing.
    static Json Envelope(const httptest::Reply& r) { return Json::parse(r.body, nullptr, false); }
    // The bodies the fake took for a path.
    std::vector<std::string> Bodies(const std::string& path) const {
        std::vector<std::string> out;
        // Targets are compared whole, and the bodies keep the order in which the fake recorded
        // them, so back() is the latest one.
        for (const auto& ex : fake_->Requests())
            if (ex.target == path) out.push_back(ex.body);
        return out;
    }

    std::unique_ptr<testsupport::StoreServiceFake> fake_;
};

TEST_F(StoreFunds, FundsRegisterTheShopOnce) {
    fake_->Registers(90001, "shop-secret");
    fake_->Answer("/v1/service/store/funds", {{"funds", 1234.5}});
    // The first round has to register the shop before it can ask for the funds; the second must
    // reuse the stored registration. Hence one apply body and two funds bodies, which are empty.
    for (int i = 0; i < 2; ++i) {
        Json r = Envelope(Get("/admin/shop/funds"));
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"]["funds"], 1234.5);
    }
    EXPECT_EQ(Bodies("/v1/service/store/apply"), (std::vector<std::string>{R"({"store_id":101})"}));
    EXPECT_EQ(Bodies("/v1/service/store/funds"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(fake_->BadRequests(), 0);
    EXPECT_EQ(One("SELECT auth_serial_no FROM mall_shops WHERE shop_id = 101"), "90001");
    std::string sealed = One("SELECT auth_secret FROM mall_shops WHERE shop_id = 101");
    // The column holds the secret encrypted, and it opens with the same context that the transport
    // uses. A failed decryption becomes an empty string and so fails the comparison.
    EXPECT_EQ(secret::Decrypt(sealed, transport::kAuthSecretContext).value_or(""), "shop-secret");

    // The platform's own code 7 does not reach the console: the reply carries code 1 with the
    // platform's message.
    fake_->Refuse("/v1/service/store/funds", 7, "店铺已停用");
    Json r = Envelope(Get("/admin/shop/funds"));
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "店铺已停用");

    db_->Exec("DELETE FROM mall_shops WHERE shop_id = 101");
    EXPECT_EQ(Envelope(Get("/admin/shop/funds"))["code"], 3500);
    EXPECT_EQ(Envelope(Get("/admin/recharge?amount=5"))["code"], 3500);
}

TEST_F(StoreFunds, RechargePage) {
    // A serial number stored in advance makes the shop count as registered, and the fake is told
    // to accept that number.
    db_->Exec("UPDATE mall_shops SET auth_serial_no = 777 WHERE shop_id = 101");
    fake_->Knows(777);
    fake_->Answer("/v1/service/recharge", {{"qr_code_summary", kQr}});
    // Amounts are rounded to cents and sent as a JSON string without trailing zeros: 12.345 goes
    // out as "12.35" and 12.50 as "12.5".
    struct Case {
        const char* amount;
        const char* sent;
    } cases[] = {{"12.345", "12.35"}, {"10", "10"}, {"12.50", "12.5"}, {"0.01", "0.01"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        auto r = Get(std::string("/admin/recharge?amount=") + c.amount);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.Header("Content-Type").starts_with("text/html")) << r.Header("Content-Type");
        EXPECT_NE(r.body.find(std::string("<img src=\"data:image/jpeg;base64,") + kQr +
                              "\" alt=\"微信支付二维码\">"),
                  std::string::npos)
            << r.body;
        EXPECT_NE(r.body.find("<title>微信支付二维码</title>"), std::string::npos);
        EXPECT_EQ(Bodies("/v1/service/recharge").back(), std::string(R"({"amount":")") + c.sent + "\"}");
    }
    EXPECT_EQ(fake_->BadRequests(), 0);
    // Four requests have been sent by now. Of the refusals below, the two with a bad or missing
    // amount stop in the console and the two with amount 5 reach the platform, which makes six.
    size_t sent = Bodies("/v1/service/recharge").size();

    struct Refusal {
        const char* what;
        const char* target;
        std::string reply;  // the platform's answer to the recharge; empty: as set above
        int code;
        const char* message;
    } refusals[] = {
        {"below a cent", "/admin/recharge?amount=0.001", "", 1, "The amount field must be at least 0.01"},
        {"no amount", "/admin/recharge", "", 1, "The amount field is required"},
        {"the platform's refusal", "/admin/recharge?amount=5", R"({"code":3,"msg":"余额不足"})", 1,
         "余额不足"},
        {"a QR code that is not base64", "/admin/recharge?amount=5",
         R"({"code":0,"msg":"ok","data":{"qr_code_summary":"\"><script>x</script>"}})", 1,
         "充值二维码数据不是base64文本"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        // The reply's code decides how it is scripted: 0 becomes an answer with data, anything
        // else a refusal.
        if (!c.reply.empty()) {
            Json reply = Json::parse(c.reply);
            if (reply["code"] == 0) {
                fake_->Answer("/v1/service/recharge", reply["data"]);
            } else {
                fake_->Refuse("/v1/service/recharge", reply["code"], reply["msg"]);
            }
        }
        // Successful pages are HTML, but failures come back as the usual JSON envelope, also when
        // the platform itself answered with success and unusable data.
        auto r = Get(c.target);
        EXPECT_TRUE(r.Header("Content-Type").starts_with("application/json")) << r.Header("Content-Type");
        Json env = Envelope(r);
        EXPECT_EQ(env["code"], c.code) << r.body;
        EXPECT_EQ(env["message"], c.message);
    }
    EXPECT_EQ(Bodies("/v1/service/recharge").size(), sent + 2);  // the refused amounts never left
}

TEST_F(StoreFunds, UnsignedRequestsAreRefused) {
    // The client signs with another authorisation code than the platform's.
    extraYaml_ = fake_->ConfigYaml();
    // The length 9 is that of "code-shop". The text must occur in the YAML, or replace throws
    // because find returned npos.
    extraYaml_.replace(extraYaml_.find("code-shop"), 9, "wrong-code");
    Configure(kMainDomain);
    Json r = Envelope(Get("/admin/shop/funds"));
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "signature mismatch");
    // The call ends at the first refused request, so one bad request is counted and the shop's
    // serial number stays 0.
    EXPECT_EQ(fake_->BadRequests(), 1);
    EXPECT_EQ(One("SELECT auth_serial_no FROM mall_shops WHERE shop_id = 101"), "0");
}

}  // namespace
}  // namespace shoptest
