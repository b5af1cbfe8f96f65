// The store-service client against a fake platform on loopback.
#include "app/service/transport/transport.h"

#include "tests/outbound/outbound_env.h"
#include "utility/secret/secret.h"

namespace outbound {
namespace {

using testsupport::FakeHttpServer;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// Checks the store-service client's signature, registration and reply handling over HTTPS. Each
// test that talks to a server starts its own fake, and only then writes the config, because the
// base URL contains the fake's port. The signature is first pinned for fixed input, then
// recomputed from the time and body that a real request carried. A client built with serial number
// 0 registers its shop while it is being constructed, so failures of registration surface from
// NewClient, while failures of later requests surface from Do.
TEST(StoreServiceSign, KnownInput) {
    // Checked with: openssl dgst -sha256 -hmac code-1 over the signed text.
    EXPECT_EQ(
        transport::Sign("POST", "/v1/service/store/apply", R"({"store_id":7})", 0, 1700000000, "code-1"),
        "t=1700000000,sig=812a0fb03e2f76c4228d942aaf1507fcbe38c3c7c1df0cf75baadb81b009022c");
    // The default wait for a reply; ReplyRules replaces it through an option.
    EXPECT_EQ(transport::dialSettings{}.timeout, std::chrono::seconds(5));
}

class StoreService : public Outbound {};

TEST_F(StoreService, RegistrationStoresSerialAndEncryptedSecret) {
    FakeHttpServer fake([](const HttpExchange&) {
        return HttpReply{
            200, R"({"code":0,"msg":"ok","data":{"auth_serial_no":90001,"auth_secret":"s3cr3t-value"}})"};
    });
    // The trailing slash must not double up: the target checked below still starts with a single
    // slash.
    Configure(fake.BaseUrl() + "/");
    // No host needs redirecting, as the base URL already names the fake, but the routing also
    // carries its certificate.
    Route(fake, {});
    db_->Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (7, 1, 'shop seven')");

    // Serial number 0 makes the constructor send the registration itself; no Do call is needed.
    transport::Client c = transport::NewClient(7, 0);
    EXPECT_EQ(c.SerialNo(), 90001u);
    // The kept reply text must not give away the secret it delivered.
    EXPECT_EQ(c.RespContent().find("s3cr3t"), std::string::npos);

    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/service/store/apply");
    EXPECT_EQ(r.body, R"({"store_id":7})");
    EXPECT_EQ(r.Header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.Header("Authorization-Serial-No"), "0");
    // The signature carries its own time, so the expected value can only be built after reading it
    // back. In "t=1700000000,sig=..." the comma is at index 12, which leaves 10 digits from index
    // 2.
    std::string sig = r.Header("Signature");
    ASSERT_TRUE(sig.starts_with("t=")) << sig;
    int64_t t = std::stoll(sig.substr(2, sig.find(',') - 2));
    EXPECT_EQ(sig, transport::Sign("POST", "/v1/service/store/apply", r.body, 0, t, "code-1"));

    auto rows =
        testsupport::QueryText(*db_, "SELECT auth_serial_no, auth_secret FROM mall_shops WHERE shop_id = 7");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or(""), "90001");
    std::string stored = rows[0][1].value_or("");
    // The secret is stored encrypted, and decrypting it takes the same context string.
    EXPECT_TRUE(secret::IsEncrypted(stored)) << stored;
    EXPECT_EQ(secret::Decrypt(stored, transport::kAuthSecretContext).value_or(""), "s3cr3t-value");

    // A registered shop is not registered again; its serial number signs its requests.
    transport::Client again = transport::NewClient(7, 90001);
    again.Do("POST", "/v1/service/store/funds", "");
    reqs = fake.Requests();
    // One registration and one funds request: building the second client sent nothing.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, "/v1/service/store/funds");
    EXPECT_EQ(reqs[1].Header("Authorization-Serial-No"), "90001");
    db_->Exec("DELETE FROM mall_shops WHERE shop_id = 7");
}

// Result type for SetResult. The tuples tie JSON keys to members, and Amount starts empty, which
// is how ReplyRules sees that nothing was filled in.
struct Funds {
    int64_t Code = 0;
    struct Data {
        std::string Amount;
        static constexpr auto fields = std::tuple{rec::Field{"amount", &Data::Amount}};
    } Data;
    static constexpr auto fields =
        std::tuple{rec::Field{"code", &Funds::Code}, rec::Field{"data", &Funds::Data}};
};

// A reply whose headers arrive but whose body cannot be read: it says it comes in chunks, and
// what comes is no chunk.
HttpReply ShortReply() {
    // A chunk opens with its size in hexadecimal, which "{" is not, so reading fails after the
    // status has arrived.
    HttpReply r{200, R"({"code":0,"msg":"ok","data":{"amount":"1.00"}})"};
    r.headers = {{"Transfer-Encoding", "chunked"}};
    return r;
}

TEST_F(StoreService, ReplyRules) {
    // The body decides, not the HTTP status: a 500 with code 0 succeeds. Keys match in any case,
    // but a code sent as text is refused. A non-zero code turns msg into the error and leaves the
    // result untouched.
    struct Case {
        HttpReply reply;
        std::string error;  // empty: success; ending in "*": a prefix
        std::string amount;
    } cases[] = {
        {{200, R"({"code":1,"msg":"余额不足","data":{"amount":"1.00"}})"}, "余额不足", ""},
        {{500, R"({"code":0,"msg":"","data":{"amount":"12.50"}})"}, "", "12.50"},
        {{200, R"({"Code":0,"MSG":"ok","data":{"amount":"3.00"}})"}, "", "3.00"},
        {{200, "not json"}, "invalid response", ""},
        {{200, R"({"code":"0","msg":"ok"})"}, "invalid response", ""},
        {{200, R"({"code":0})"}, "invalid response", ""},
        {{200, R"({"code":0,"msg":"ok","data":{"amount":5}})"}, "Scan_Response_Body_Err:*", ""},
        {HttpReply::Hang(), "Do_Http_Request_Err:*", ""},
        {ShortReply(), "Read_Response_Body_Err:*", ""},
    };
    for (const auto& c : cases) {
        FakeHttpServer fake([&](const HttpExchange&) { return c.reply; });
        Configure(fake.BaseUrl());
        Route(fake, {});
        // Only the reply that never comes is waited for briefly: a loaded machine may take longer
        // than that to answer the others.
        const auto wait = std::chrono::milliseconds(c.reply.hang ? 300 : 10000);
        auto timeout = [wait](transport::dialSettings& s) { s.timeout = wait; };
        // A non-zero serial number skips registration, so the case's reply answers the funds
        // request.
        transport::Client client = transport::NewClient(7, 42, {timeout});
        Funds res;
        client.SetResult(&res);
        std::string got;
        try {
            client.Do("POST", "/v1/service/store/funds", "");
        } catch (const std::exception& e) {
            got = e.what();
        }
        if (c.error.ends_with("*")) {
            // Drops the "*" and compares only the fixed prefix, since the detail after it varies.
            EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 1)))
                << c.reply.body << " -> " << got;
        } else {
            EXPECT_EQ(got, c.error) << c.reply.body;
        }
        EXPECT_EQ(res.Data.Amount, c.amount) << c.reply.body;  // filled only on success
    }
}

TEST_F(StoreService, RegistrationWithoutCredentialsIsRefused) {
    FakeHttpServer fake([](const HttpExchange&) {
        // Code 0 alone is not enough: without a serial number the registration is refused.
        return HttpReply{200, R"({"code":0,"msg":"ok","data":{}})"};
    });
    Configure(fake.BaseUrl());
    Route(fake, {});
    db_->Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (9, 1, 'shop nine')");
    try {
        transport::NewClient(9, 0);
        ADD_FAILURE() << "a registration without serial number was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "invalid response");
    }
    auto rows = testsupport::QueryText(*db_, "SELECT auth_serial_no FROM mall_shops WHERE shop_id = 9");
    ASSERT_EQ(rows.size(), 1u);
    // NULL and 0 both count as unregistered here.
    EXPECT_EQ(rows[0][0].value_or("0"), "0");
    db_->Exec("DELETE FROM mall_shops WHERE shop_id = 9");
}

TEST_F(StoreService, UnreachablePlatform) {
    int port;
    {
        // Started only to obtain a port that nothing listens on once the block ends.
        FakeHttpServer gone([](const HttpExchange&) { return HttpReply{}; });
        port = gone.Port();
    }
    Configure("https://127.0.0.1:" + std::to_string(port));
    try {
        transport::NewClient(8, 0);
        ADD_FAILURE() << "registered against a closed port";
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Do_Http_Request_Err:")) << e.what();
    }
}

}  // namespace
}  // namespace outbound
