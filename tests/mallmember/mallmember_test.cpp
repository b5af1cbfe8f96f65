// Storefront member accounts end to end: a real server on a free port over a scratch database
// and a Redis key prefix of its own, the Redis-streams queue, mail through a fake SMTP server
// and text messages through a fake store-service platform.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "app/com/captcha/captcha.h"
#include "app/com/jwt/jwt.h"
#include "app/com/vcode/vcode.h"
#include "app/dao/admin_configs.h"
#include "app/dao/mall_shop_configs.h"
#include "app/logic/mall/member/account.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "utility/record/record_json.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "tests/support/mail_fakes.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/base64.h"
#include "utility/httpclient/httpclient.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

namespace mallmember_mallmember_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using redisservice::Key;
using testsupport::FakeSmtp;

// The cookie selects the shop: SetUp ties shop1.test to shop 1, and Mall sends this cookie unless
// a test passes another.
constexpr const char* kShop = "domain=shop1.test";
// The answer that Login stores for each captcha, so a test can give the right one or a wrong one
// on purpose.
constexpr const char* kCaptcha = "wxyz";

// Server, database and store fake are built once for the suite, while SetUp empties the tables and
// the Redis keys and starts a new SMTP fake before each test. Logs and the store's request list
// keep growing over the whole suite, so a test has to compare against its own starting point or
// search for its own values.
class MallMember : public ::testing::Test {
protected:
    // The order matters: the config needs the database name and the address of the store fake, and
    // the server starts last, when config, routing and services are in place.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("mallmember_") + ":";
        // The flag is read on each request, so a test can switch the answer while the server runs.
        // A failure still has HTTP status 200 and shows in the JSON code alone.
        store_ = new testsupport::FakeHttpServer([](const testsupport::HttpExchange&) {
            return smsFails_ ? testsupport::HttpReply{200, R"({"code":1,"msg":"gateway down"})"}
                             : testsupport::HttpReply{200, R"({"code":0,"msg":"ok"})"};
        });
        httpclient::Routing routing;
        // The store fake speaks TLS with its own certificate, which the HTTP client has to be told
        // to accept.
        routing.caPem = store_->CertPem();
        httpclient::SetRouting(routing);
        cfgPath_ = testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "mail:\n  caFile: \"" + testsupport::Pki().caFile +
                "\"\njwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n"
                "member:\n  phoneMailDomain: \"phone.test\"\n"
                "operator:\n  baseUrl: \"" + store_->BaseUrl() + "\"\n  accessToken: \"tok\"\n  authCode: \"auth\"\n"
                "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
                std::to_string(testsupport::TestRedisPort()) + "\"\n");
        db::DB().Reload();
        internal::RegisterServices();
        // Copies the log output into logs_, so tests can check that codes and link ids don't
        // appear there. The sink refers to the stream and is not removed, so logs_ must outlive
        // the suite; it is a static member for that.
        spdlog::default_logger()->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_));
        // The fixture takes over the raw pointer and deletes it in TearDownTestSuite.
        server_ = testsupport::StartServer().release();
        port_ = server_->Port();
    }
    static void TearDownTestSuite() {
        // The server goes first, while the store fake and the database it works with still exist.
        delete server_;
        delete store_;
        httpclient::SetRouting({});
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    void SetUp() override {
        // Three domains but, at this point, one shop row. Shop 1 gets its row from MailShop
        // further down, and ghost.test points to a shop 3 that has none, for the test of an
        // unknown shop.
        db_->Exec(
            "DELETE FROM mall_members; DELETE FROM mall_shop_member; DELETE FROM mall_shop_configs; DELETE FROM "
            "mall_shops; DELETE FROM mall_shop_domain; DELETE FROM admin_configs;"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'shop1.test'), (2, 'shop2.test'), "
            "(3, 'ghost.test');"
            "INSERT INTO mall_shops (shop_id, user_id, title, auth_serial_no) VALUES (2, 0, 'other', 7)");
        // Codes, request limits and the queue live under this prefix. Without the clean-up, a
        // limit reached in one test would refuse requests in the next.
        testsupport::DropRedisKeys(prefix_);
        smsFails_ = false;
        smtp_ = std::make_unique<FakeSmtp>(FakeSmtp::Mode::StartTls);
        // The SMTP fake has a new port in each test, so the routing is set again. The store's
        // certificate has to be passed along, since this call sets the whole routing and not just
        // the mail entry.
        httpclient::SetRouting({{testsupport::ApproveMailHost(smtp_->Port())}, store_->CertPem()});
        MailShop(R"({"smtp_host":")" + std::string(testsupport::kApprovedMailHost) +
                 R"(","smtp_port":2525,"imap_host":"127.0.0.1","imap_port":993,"username":"shop@example.com",)"
                 R"("password":"pw"})");
        Setting("register", R"({"mall_register":true,"seller_register":false})");
        // These routes are listed as callable without a token.
        Setting("router.mall.exceptLogin",
                R"(["/member/register","/member/login","/member/captcha","/member/phone/verify","/member/email/verify"])");
    }
    void TearDown() override { smtp_.reset(); }

    static void Setting(const std::string& name, const std::string& value) {
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, name, value);
    }
    // Stores the registration settings of shop 1, the shop that kShop selects. Tests that don't
    // call it run without such settings, as SetUp clears the table.
    static void Registry(const std::string& json) {
        model::Context ctx = model::Context::Background();
        dao::MallShopConfigs.Save(ctx, 1, "mall_registry_settings", json);
    }
    // Shop 1 with the given mail settings (empty: none).
    static void MailShop(const std::string& setter) {
        // Deletes and inserts, so a test can call it again midway to change or drop the mail
        // settings. The setter is stored in its sealed form, and 42 is the serial number that the
        // PhoneCode test expects in a request header.
        db_->Exec("DELETE FROM mall_shops WHERE shop_id = 1; INSERT INTO mall_shops (shop_id, user_id, title, "
                  "auth_serial_no, email_setter) VALUES (1, 0, 'shop', 42, '" +
                  mailservice::SealEmailSetter(setter) + "')");
    }
    static std::string One(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        return rows.empty() ? "<none>" : rows[0][0].value_or("NULL");
    }
    // Posts JSON to the running server. The API reports its errors in the "code" field of a reply
    // with status 200, so any other status fails the test here, and callers check the code.
    // Parsing doesn't throw: a reply that isn't JSON comes back as a discarded value.
    static Json Mall(const std::string& path, const Json& body, const std::string& token = "",
                     const std::string& cookie = kShop) {
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Cookie", cookie}};
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        auto r = httptest::Send(port_, req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // Registers with fixed names, country code 86 and the password pass-1234, which the later
    // logins rely on. The code is a verification code, not the captcha that Login sends.
    static Json Register(const std::string& email, const std::string& phone = "", const std::string& code = "") {
        return Mall("/mall/member/register", {{"password", "pass-1234"},
                                              {"email", email},
                                              {"first_name", "Fn"},
                                              {"last_name", "Ln"},
                                              {"nick", "nick"},
                                              {"phone_country_code", "86"},
                                              {"phone", phone},
                                              {"code", code}});
    }
    // Puts a captcha with a known answer into the store under a new id and sends that id along, so
    // no login depends on another. who carries the e-mail, the phone or both.
    static Json Login(const Json& who, const std::string& password, const std::string& answer = kCaptcha) {
        std::string cid = testsupport::UniqueName("cid");
        captcha::DefaultStore().Put(cid, kCaptcha);
        Json body = who;
        body["password"] = password;
        body["cid"] = cid;
        body["code"] = answer;
        return Mall("/mall/member/login", body);
    }
    // A member row with the given password stored as md5(password + salt) (the older form).
    static int64_t SeedMd5(const std::string& email, const std::string& phone, const std::string& salt,
                           const std::string& password) {
        // The database does the hashing: password secret-a with salt saltA1 is stored as
        // MD5('secret-asaltA1').
        db_->Exec("INSERT INTO mall_members (email, phone, salt, password) VALUES ('" + email + "', '" + phone +
                  "', '" + salt + "', MD5('" + password + salt + "'))");
        // The id is looked up by e-mail, so each seeded member needs an address of its own.
        return std::stoll(One("SELECT member_id FROM mall_members WHERE email = '" + email + "'"));
    }
    // Parses the token with the storefront signing key and returns the member id it carries.
    static int64_t TokenId(const std::string& token) {
        return jwt::ParseToken(token, jwt::SignKey(jwt::kMallSign))["id"].get<int64_t>();
    }
    static std::optional<std::string> Redis(const std::string& key) {
        // Key puts the configured prefix in front of the name, so callers use the bare one. A
        // missing key gives no value.
        return redisservice::DefaultPool()->Command("GET", Key{key}).Text();
    }
    static int64_t Ttl(const std::string& key) {
        // Redis answers in seconds, with -2 for a missing key and -1 for one without expiry, so a
        // lower bound in a test also rules out both of those.
        return redisservice::DefaultPool()->Command("TTL", Key{key}).integer;
    }
    // The bodies queued on "mallsend_email".
    static std::vector<Json> Queued() {
        std::vector<Json> out;
        // The range from - to + is the whole stream, oldest entry first, so the index in the
        // result is the order of queueing.
        auto r = redisservice::DefaultPool()->Command("XRANGE", Key{"mallsend_email"}, "-", "+");
        for (const auto& entry : r.elements) {
            // An entry is a pair of its id and a flat list of field, value, field, value, so the
            // loop goes in steps of two and takes the value after each "data".
            const auto& f = entry.elements.at(1).elements;
            for (size_t i = 0; i + 1 < f.size(); i += 2)
                if (f[i].str == "data") out.push_back(Json::parse(f[i + 1].str));
        }
        return out;
    }
    static std::string MailBody(const std::string& mail) {
        // Takes everything after the blank line that ends the HTML headers, up to the end of the
        // mail. This fits mail whose HTML body comes last, such as one without attachments.
        size_t start = mail.find("\r\n\r\n", mail.find("Content-Type: text/html")) + 4;
        std::string clean;
        for (char c : mail.substr(start))
            if (c != '\r' && c != '\n') clean += c;
        return utility::Base64Decode(clean).value_or("<bad base64>");
    }
    static std::string Logs() {
        // Flushes first, so messages still held by a sink are part of the copy returned.
        spdlog::default_logger()->flush();
        return logs_.str();
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline testsupport::FakeHttpServer* store_ = nullptr;
    static inline std::atomic<bool> smsFails_{false};
    static inline std::string prefix_;
    static inline std::string cfgPath_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
    static inline std::ostringstream logs_;
    std::unique_ptr<FakeSmtp> smtp_;
};

TEST_F(MallMember, RegisterNeedsStorefrontRegistration) {
    // Three ways in which registration is not switched on: "-" stands for a missing row, then text
    // that doesn't parse, then a storefront switch that is off while the one for sellers is on.
    // None of them may count as on.
    for (std::string setting : {"-", "{not json", R"({"mall_register":false,"seller_register":true})"}) {
        if (setting == "-")
            db_->Exec("DELETE FROM admin_configs WHERE name = 'register'");
        else
            Setting("register", setting);
        EXPECT_EQ(Register("a@example.com")["code"], 1103) << setting;
    }
    // A refused registration leaves neither a member nor a shop binding behind.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member"), "0");
}

TEST_F(MallMember, RegisterWithoutShopSettings) {
    Json r = Register("a@example.com");
    ASSERT_EQ(r["code"], 0) << r.dump();
    std::string id = std::to_string(r["data"]["member_id"].get<int64_t>());
    EXPECT_EQ(One("SELECT CONCAT(shop_id, '/', is_banned) FROM mall_shop_member WHERE member_id = " + id), "1/0");
    // New members get an argon2id hash at once; a salt of 6 characters is still stored beside it.
    EXPECT_TRUE(One("SELECT password FROM mall_members WHERE member_id = " + id).starts_with("$argon2id$"));
    EXPECT_EQ(One("SELECT LENGTH(salt) FROM mall_members WHERE member_id = " + id), "6");
    EXPECT_EQ(Register("a@example.com")["code"], 7004);
    // Neither e-mail nor phone: once.
    EXPECT_EQ(Register("")["code"], 0);
    // The first registration without address or phone took the blank e-mail, so the second is
    // refused as a taken e-mail, with the same 7004 as above.
    EXPECT_EQ(Register("")["code"], 7004);
    EXPECT_EQ(Register("", "13900000000")["code"], 0);
    // A member with a phone and no e-mail gets an address made of the phone and the configured
    // phoneMailDomain.
    EXPECT_EQ(One("SELECT email FROM mall_members WHERE phone = '13900000000'"), "13900000000@phone.test");
    // Registering by phone alone a second time is refused with the code for the phone, 7003, not
    // the one for the e-mail.
    EXPECT_EQ(Register("", "13900000000")["code"], 7003);
    EXPECT_EQ(Register("b@example.com", "13900000000")["code"], 0);  // the phone is not unique
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "4");
}

TEST_F(MallMember, RegisterChannelsAndCodes) {
    const std::string on = R"({"enable":true,"verify":false})";
    const std::string verify = R"({"enable":true,"verify":true})";
    const std::string off = R"({"enable":false,"verify":false})";
    // Each row sets both channels and sends one registration. Using a channel that is off gives
    // 7015 for the phone and 7014 for the e-mail. Where a code is required, sending none gives
    // 2002, sending one that was never issued gives 7016, and a wrong one gives 7009 for e-mail
    // and 7011 for phone. The wrong codes are seven characters long, so they can't match an issued
    // code by chance.
    struct Case {
        std::string email, phone;  // channel settings
        std::string regEmail, regPhone;
        std::string issueFor;  // "email" / "phone": a code is issued for the address first
        std::string code;      // "*": the issued code
        int64_t expect;
    } cases[] = {
        {on, off, "a@example.com", "1390001", "", "", 7015},
        {off, on, "a@example.com", "", "", "", 7014},
        {off, on, "", "1390001", "", "", 0},
        {verify, on, "b@example.com", "", "", "", 2002},
        {verify, on, "c@example.com", "", "", "123456", 7016},
        {verify, on, "d@example.com", "", "email", "000000x", 7009},
        {verify, on, "e@example.com", "", "email", "*", 0},
        {on, verify, "", "1390002", "phone", "999999x", 7011},
        {on, verify, "", "1390003", "phone", "*", 0},
    };
    for (const auto& c : cases) {
        // The first row, for example, stores
        // {"email":{"enable":true,"verify":false},"phone":{"enable":false,"verify":false}}.
        Registry(R"({"email":)" + c.email + R"(,"phone":)" + c.phone + "}");
        std::string code = c.code;
        std::string key;
        if (c.issueFor == "email") {
            // Issue stores the code under prefix plus address and returns it, so the test knows
            // the code without reading a mail or a text message.
            std::string issued = vcode::Issue("verify_email_mall_", c.regEmail);
            key = "verify_email_mall_" + c.regEmail;
            if (code == "*") code = issued;
        } else if (c.issueFor == "phone") {
            std::string issued = vcode::Issue("verify_phone_mall_", c.regPhone);
            key = "verify_phone_mall_" + c.regPhone;
            if (code == "*") code = issued;
        }
        EXPECT_EQ(Register(c.regEmail, c.regPhone, code)["code"], c.expect) << c.regEmail << c.regPhone;
        // A registration uses its code up; a refused one leaves it.
        if (!key.empty()) {
            // The key must exist exactly when the registration was refused: 7009 leaves it for
            // another try, 0 removes it.
            EXPECT_EQ(Redis(key).has_value(), c.expect != 0) << key;
        }
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "3");

    // Undecodable settings fail the registration.
    Registry("{bad");
    EXPECT_EQ(Register("f@example.com")["code"], 1);
}

TEST_F(MallMember, CodeTriesAndReuse) {
    Registry(R"({"email":{"enable":true,"verify":false},"phone":{"enable":true,"verify":true}})");
    std::string code = vcode::Issue("verify_phone_mall_", "1391111");
    // All five answers are 7011, the fifth included, although that one also removes the code. The
    // sixth try then gets 7016, since no code is left to compare with.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Register("", "1391111", "wrong")["code"], 7011) << i;
    // The fifth wrong try voided it: the right code is no good any more.
    EXPECT_EQ(Register("", "1391111", code)["code"], 7016);

    // The codes of the last two requests are both valid; one older is not.
    std::string oldest = vcode::Issue("verify_phone_mall_", "1391111");
    // With the third Issue call, newer becomes the current code, this one moves to the previous
    // slot, and oldest drops out.
    code = vcode::Issue("verify_phone_mall_", "1391111");
    std::string newer = vcode::Issue("verify_phone_mall_", "1391111");
    EXPECT_EQ(code.size(), 4u);
    // Codes have four characters and can repeat by chance. If oldest equals a later code it is
    // valid, so the check is made only when it differs from both.
    if (oldest != code && oldest != newer) {
        EXPECT_EQ(Register("", "1391111", oldest)["code"], 7011);  // replaced
    }
    // The previous code has a key of its own, with more than 590 seconds left.
    EXPECT_GT(Ttl("vcode_prev_verify_phone_mall_1391111"), 590);
    // The previous code is accepted although a newer one exists, so a delayed message can still be
    // used.
    EXPECT_EQ(Register("x@example.com", "1391111", code)["code"], 0);     // the one before the last
    // Used: gone, while the newer one still stands, so it is now a wrong code.
    EXPECT_EQ(Register("y@example.com", "1391111", code)["code"], 7011);
    // The second use got 7011 and not 7016, because newer was still there to compare with; the
    // previous slot is empty.
    EXPECT_FALSE(Redis("vcode_prev_verify_phone_mall_1391111").has_value());
}

TEST_F(MallMember, ConcurrentRegistrationsMakeOneMember) {
    std::atomic<int> ok{0}, taken{0};
    std::vector<std::thread> threads;
    // Six requests race for one address. Checking for the address before inserting is not enough
    // here, as several requests could pass that check together.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            int64_t code = Register("race@example.com")["code"].get<int64_t>();
            if (code == 0) ++ok;
            if (code == 7004) ++taken;
        });
    // Both counters are read after the join, when the requests have finished. 1 and 5 make up all
    // six, so none ended with another code.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members WHERE email = 'race@example.com'"), "1");
}

TEST_F(MallMember, Login) {
    // Members a and b share a phone, and a is inserted first. Their passwords differ, so the login
    // by phone shows which of the two was picked.
    int64_t a = SeedMd5("a@example.com", "1380000", "saltA1", "secret-a");
    int64_t b = SeedMd5("b@example.com", "1380000", "saltB1", "secret-b");  // same phone, later
    SeedMd5("nosalt@example.com", "", "", "secret-n");
    int64_t banned = SeedMd5("ban@example.com", "", "saltC1", "secret-c");
    int64_t shopBanned = SeedMd5("shopban@example.com", "", "saltD1", "secret-d");
    // Three kinds of ban: one member on the whole platform, one in shop 1, and a in shop 2. The
    // last must not stop a from signing in to shop 1.
    db_->Exec("UPDATE mall_members SET is_banned = 1 WHERE member_id = " + std::to_string(banned) +
              "; INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, " +
              std::to_string(shopBanned) + ", 1), (2, " + std::to_string(a) + ", 1)");
    // A wrong captcha answer gives 1104 even with the right password. A wrong password and an
    // unknown e-mail share 7005, so the reply doesn't tell them apart, and both kinds of ban give
    // 7008.
    struct Case {
        Json who;
        std::string password, answer;
        int64_t expect;
    } cases[] = {
        {{{"email", "a@example.com"}}, "secret-a", "nope", 1104},
        {{{"email", "a@example.com"}}, "wrong", kCaptcha, 7005},
        {{{"email", "nobody@example.com"}}, "secret-a", kCaptcha, 7005},
        {{{"email", "nosalt@example.com"}}, "secret-n", kCaptcha, 7005},
        {{{"email", "ban@example.com"}}, "secret-c", kCaptcha, 7008},
        {{{"email", "shopban@example.com"}}, "secret-d", kCaptcha, 7008},
        {{{"email", "b@example.com"}}, "secret-b", kCaptcha, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Login(c.who, c.password, c.answer)["code"], c.expect) << c.who.dump();

    // The phone wins over the e-mail, and the earliest member with it signs in (banned in
    // shop 2 only, so fine in shop 1).
    Json r = Login({{"phone", "1380000"}, {"email", "b@example.com"}}, "secret-a");
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The reply holds the token and nothing else.
    EXPECT_EQ(r["data"].size(), 1u);
    EXPECT_EQ(TokenId(r["data"]["token"]), a);
    // A successful login replaces the stored MD5 value with an argon2id hash of the same password.
    EXPECT_TRUE(One("SELECT password FROM mall_members WHERE member_id = " + std::to_string(a)).starts_with("$argon2id$"));
    EXPECT_EQ(Login({{"email", "a@example.com"}}, "secret-a")["code"], 0);  // the new hash verifies
    // Signing in binds the member to the shop. Two logins by a still leave one row, and b has one
    // from the last case above.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member WHERE shop_id = 1 AND member_id = " + std::to_string(a)), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member WHERE shop_id = 1 AND member_id = " + std::to_string(b)), "1");
    // Platform-wide: the shop-2 ban holds in shop 2 only.
    std::string cid = testsupport::UniqueName("cid");
    // Login always uses the cookie of shop 1, so this request for the other shop is put together
    // by hand, with its own captcha.
    captcha::DefaultStore().Put(cid, kCaptcha);
    EXPECT_EQ(Mall("/mall/member/login",
                   {{"email", "a@example.com"}, {"password", "secret-a"}, {"cid", cid}, {"code", kCaptcha}}, "",
                   "domain=shop2.test")["code"],
              7008);
}

TEST_F(MallMember, TokenProfileAndUpdate) {
    // The second member exists so that its e-mail and phone are taken when the first one tries to
    // use them.
    ASSERT_EQ(Register("me@example.com", "1370000")["code"], 0);
    ASSERT_EQ(Register("other@example.com", "1371111")["code"], 0);
    std::string token = Login({{"email", "me@example.com"}}, "pass-1234")["data"]["token"];

    EXPECT_EQ(Mall("/mall/member/refresh_token", Json::object())["code"], 61);
    // The locale cookie ends up in the lang claim of the new token, and zone is the country code
    // given at registration.
    Json r = Mall("/mall/member/refresh_token", Json::object(), token, std::string(kShop) + "; vsf-locale=fr-FR");
    ASSERT_EQ(r["code"], 0) << r.dump();
    auto claims = jwt::ParseToken(r["data"]["token"].get<std::string>(), jwt::SignKey(jwt::kMallSign));
    EXPECT_EQ(claims["zone"], "86");
    EXPECT_EQ(claims["lang"], "fr-FR");
    // The replaced token is ended; the new one serves until its logout.
    EXPECT_EQ(Mall("/mall/member/profile", Json::object(), token)["code"], 61);
    token = r["data"]["token"].get<std::string>();

    Json p = Mall("/mall/member/profile", Json::object(), token)["data"];
    EXPECT_EQ(p["email"], "me@example.com");
    // The profile must not hand out the hash or the salt, although both are columns of the member
    // row.
    EXPECT_FALSE(p.contains("password"));
    EXPECT_FALSE(p.contains("salt"));

    std::string id = std::to_string(TokenId(token));
    // Marks the e-mail as verified directly in the table, so the updates below show when that
    // status is kept and when it is reset.
    db_->Exec("UPDATE mall_members SET email_verify_status = 1 WHERE member_id = " + id);
    // The first two bodies take over the other member's e-mail and phone and are refused. The
    // third sends the member's own e-mail, which doesn't count as taken.
    struct Case {
        Json body;
        int64_t expect;
    } cases[] = {
        {{{"first_name", "Fn"}, {"last_name", "Ln"}, {"email", "other@example.com"}}, 7004},
        {{{"first_name", "Fn"}, {"last_name", "Ln"}, {"phone", "1371111"}}, 7003},
        {{{"first_name", "Fn"}, {"last_name", "Ln"}, {"nick", "ignored"}, {"email", "me@example.com"}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Mall("/mall/member/update", c.body, token)["code"], c.expect) << c.body;
    // The nick sent was ignored: it is first and last name joined, Fn and Ln giving FnLn. The
    // status is still 1, as the e-mail did not change.
    EXPECT_EQ(One("SELECT CONCAT(nick, '/', email_verify_status) FROM mall_members WHERE member_id = " + id),
              "FnLn/1");
    // A new address has not been verified, so the status falls back to 0. The phone is not in the
    // body and keeps its value.
    r = Mall("/mall/member/update", {{"first_name", "A"}, {"last_name", "B"}, {"email", "new@example.com"}}, token);
    EXPECT_EQ(r["data"]["member_id"].get<int64_t>(), std::stoll(id));
    EXPECT_EQ(One("SELECT CONCAT(nick, '/', email, '/', email_verify_status, '/', phone) FROM mall_members WHERE "
                  "member_id = " + id),
              "AB/new@example.com/0/1370000");

    // After the logout the token is refused both for the profile and for a refresh, so it can't be
    // traded for a new one.
    EXPECT_EQ(Mall("/mall/member/logout", Json::object(), token)["code"], 0);
    EXPECT_EQ(Mall("/mall/member/profile", Json::object(), token)["code"], 61);
    EXPECT_EQ(Mall("/mall/member/refresh_token", Json::object(), token)["code"], 61);
}

TEST_F(MallMember, ChangePassword) {
    ASSERT_EQ(Register("pw@example.com")["code"], 0);
    std::string token = Login({{"email", "pw@example.com"}}, "pass-1234")["data"]["token"];
    // Kept for the comparison below: the change of password leaves the salt column alone.
    std::string salt = One("SELECT salt FROM mall_members");
    Json r = Mall("/mall/member/change_pwd", {{"current_pwd", "pass-1234"}, {"password_1", "n1"}, {"password_2", "n2"}},
                  token);
    EXPECT_EQ(r["message"], "两次密码不一致");
    // The two new passwords agree here, so the refusal is due to the current one.
    r = Mall("/mall/member/change_pwd", {{"current_pwd", "bad"}, {"password_1", "n1"}, {"password_2", "n1"}}, token);
    EXPECT_EQ(r["message"], "密码不正确");
    // A new password of fewer than 6 characters is refused, and the old one stays.
    r = Mall("/mall/member/change_pwd", {{"current_pwd", "pass-1234"}, {"password_1", "n1"}, {"password_2", "n1"}},
             token);
    EXPECT_EQ(r["code"], 7010) << r.dump();
    // The refused attempts must not end the session; the token still works.
    EXPECT_EQ(Mall("/mall/member/profile", Json::object(), token)["code"], 0);
    r = Mall("/mall/member/change_pwd",
             {{"current_pwd", "pass-1234"}, {"password_1", "new-pw1"}, {"password_2", "new-pw1"}}, token);
    EXPECT_EQ(r["data"]["result"], "ok") << r.dump();
    EXPECT_EQ(Mall("/mall/member/profile", Json::object(), token)["code"], 61);  // ended with the change
    EXPECT_EQ(One("SELECT salt FROM mall_members"), salt);
    // The old password is refused at once.
    EXPECT_EQ(Login({{"email", "pw@example.com"}}, "pass-1234")["code"], 7005);
    // A sign-in right after the change (within its second) gets a token that works.
    Json again = Login({{"email", "pw@example.com"}}, "new-pw1");
    // The change ends earlier tokens, so a token issued in the same second must not be mistaken
    // for one of them.
    ASSERT_EQ(again["code"], 0) << again.dump();
    EXPECT_EQ(Mall("/mall/member/profile", Json::object(), again["data"]["token"])["code"], 0);
}

TEST_F(MallMember, PhoneCode) {
    // The store fake serves the whole suite, so the test counts from here and not from zero.
    size_t before = store_->Requests().size();
    ASSERT_EQ(Mall("/mall/member/phone/verify", {{"phone_country_code", "86"}, {"phone", "1360000"}})["code"], 0);
    auto reqs = store_->Requests();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs.back().target, "/v1/service/sms/send");
    // The number comes from the row of the shop that the cookie selects, so the message is sent on
    // that shop's account.
    EXPECT_EQ(reqs.back().Header("Authorization-Serial-No"), "42");
    // The stored code is read back so that the message can be compared word for word.
    std::string code = Redis("verify_phone_mall_1360000").value_or("");
    ASSERT_EQ(code.size(), 4u);
    // The number is the country code followed directly by the phone, 86 and 1360000 giving
    // 861360000, with no plus sign.
    EXPECT_EQ(Json::parse(reqs.back().body),
              Json({{"mobile", "861360000"},
                    {"message", "【岚汐】验证码为" + code + "，请于10分钟内填写。如非本人操作，请忽略本短信。"}}));
    // The lifetime agrees with the 10 minutes promised in the message: at most 600 seconds, less
    // the few that the test has used.
    EXPECT_GT(Ttl("verify_phone_mall_1360000"), 590);
    EXPECT_LE(Ttl("verify_phone_mall_1360000"), 600);
    // Again within a minute: refused, nothing stored or sent.
    EXPECT_EQ(Mall("/mall/member/phone/verify", {{"phone_country_code", "86"}, {"phone", "1360000"}})["code"], 3013);
    // The refused request must not replace the code that the member may already have received.
    EXPECT_EQ(Redis("verify_phone_mall_1360000"), code);
    EXPECT_EQ(store_->Requests().size(), before + 1);

    // The gateway now reports a failure. The code was stored before the message went out, so its
    // key exists although the caller gets 3515.
    smsFails_ = true;
    EXPECT_EQ(Mall("/mall/member/phone/verify", {{"phone_country_code", "86"}, {"phone", "1360001"}})["code"], 3515);
    EXPECT_TRUE(Redis("verify_phone_mall_1360001").has_value());
    // The domain is known but its shop has no row, which gives 3500.
    EXPECT_EQ(Mall("/mall/member/phone/verify", {{"phone", "1360002"}}, "", "domain=ghost.test")["code"], 3500);
    // The code must not reach the log, where it could be read without the phone.
    EXPECT_EQ(Logs().find(code), std::string::npos);
}

TEST_F(MallMember, ClientAddressLimit) {
    // Ten different phones, 1350000 to 1350009, so the limit per phone doesn't interfere. The
    // eleventh request comes from the same client address and is refused with 3013, though its
    // phone is new.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Mall("/mall/member/phone/verify", {{"phone", "135000" + std::to_string(i)}})["code"], 0) << i;
    EXPECT_EQ(Mall("/mall/member/phone/verify", {{"phone", "1359999"}})["code"], 3013);
    // The limit is checked before a code is made, so nothing is stored for the refused phone.
    EXPECT_FALSE(Redis("verify_phone_mall_1359999").has_value());
}

TEST_F(MallMember, EmailCode) {
    ASSERT_EQ(Mall("/mall/member/email/verify", {{"email", "code@example.com"}})["code"], 0);
    // The test waits up to five seconds for the mail instead of expecting it to be there when the
    // reply returns.
    ASSERT_TRUE(smtp_->WaitMails(1, 5000));
    auto mails = smtp_->Mails();
    EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"code@example.com"});
    // A plain ASCII subject goes out as it is, without the encoded form that other characters
    // need.
    EXPECT_NE(mails[0].data.find("Subject: Verify Email\r\n"), std::string::npos);
    std::string body = MailBody(mails[0].data);
    EXPECT_TRUE(std::regex_match(body, std::regex("Your verification code is:\n\n[0-9]{4}"))) << body;
    // The last four characters of the body are the code, and they must equal the one stored for
    // the address.
    EXPECT_EQ(body.substr(body.size() - 4), Redis("verify_email_mall_code@example.com").value_or(""));

    // Without mail settings the request fails with 3505, and no code is left for a mail that can't
    // be sent.
    MailShop("");
    EXPECT_EQ(Mall("/mall/member/email/verify", {{"email", "other@example.com"}})["code"], 3505);
    EXPECT_FALSE(Redis("verify_email_mall_other@example.com").has_value());
}

TEST_F(MallMember, ResetPassword) {
    ASSERT_EQ(Register("reset@example.com")["code"], 0);
    const std::string link = "https://shop1.test/reset?a=1&b=<2>";
    // The first three links are refused with 2002: another shop's domain, a scheme other than http
    // or https, and a name placed before the host with @. queued is the running total, so an
    // unknown address adds a mail too, and its reply is the same as for a member. Asking again for
    // the same address gives 3013 and queues nothing.
    struct Case {
        std::string email, link;
        int64_t expect;
        size_t queued;
    } cases[] = {
        {"reset@example.com", "https://shop2.test/reset", 2002, 0},
        {"reset@example.com", "ftp://shop1.test/reset", 2002, 0},
        {"reset@example.com", "https://evil.test@shop1.test/reset", 2002, 0},
        {"nobody@example.com", "https://shop1.test/reset", 0, 1},  // sent either way
        {"reset@example.com", link, 0, 2},
        {"reset@example.com", link, 3013, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Mall("/mall/member/reset_password/apply", {{"email", c.email}, {"reset_entry_link", c.link}})["code"],
                  c.expect)
            << c.link;
        EXPECT_EQ(Queued().size(), c.queued) << c.link;
    }
    // The entry for the unknown address was queued first, so it is number 0, and the member's mail
    // is number 1.
    EXPECT_EQ(Queued().at(0)["receive_email"], "nobody@example.com");
    Json m = Queued().at(1);
    EXPECT_EQ(m["shop_id"], 1);
    EXPECT_EQ(m["receive_email"], "reset@example.com");
    EXPECT_EQ(m["subject"], "Reset Password");
    EXPECT_EQ(m["message_id"], 0);
    EXPECT_EQ(m["email_type"], "");
    std::smatch found;
    std::string content = m["content"];
    // The link stands in an HTML attribute, so & becomes &amp; and the angle brackets become &lt;
    // and &gt;. As it already has a query, the id is appended with & and not with a question mark.
    // The group captures the 32 characters of the id.
    ASSERT_TRUE(std::regex_match(
        content, found,
        std::regex("Visit the link below to reset your password: <a href=\"https://shop1\\.test/reset\\?a=1&amp;"
                   "b=&lt;2&gt;&amp;reset_id=([0-9A-Za-z]{32})\">Reset password entry</a>")))
        << content;
    std::string id = found[1];
    // The link outlives the codes by far: more than 1790 seconds are left right after the request.
    EXPECT_GT(Ttl("reset_pwd_" + id), 1790);
    // The address without a member has its link too; its confirm finds no member.
    auto links = redisservice::DefaultPool()->Command("KEYS", prefix_ + "reset_pwd_*");
    ASSERT_EQ(links.elements.size(), 2u);
    for (const auto& k : links.elements) {
        // 10 is the length of "reset_pwd_", so what remains is the id. The member's own link is
        // skipped, as it is used further down.
        std::string other = k.str.substr(k.str.find("reset_pwd_") + 10);
        if (other == id) continue;
        EXPECT_EQ(
            Mall("/mall/member/reset_password/confirm", {{"reset_id", other}, {"new_password", "x"}})["code"],
            7007);
    }

    // A link works once: the same id gives 2400 on the next confirm.
    EXPECT_EQ(Mall("/mall/member/reset_password/confirm", {{"reset_id", id}, {"new_password", "fresh-1"}})["code"], 0);
    EXPECT_EQ(Login({{"email", "reset@example.com"}}, "fresh-1")["code"], 0);
    EXPECT_EQ(Mall("/mall/member/reset_password/confirm", {{"reset_id", id}, {"new_password", "x"}})["code"], 2400);

    // A link whose member is gone: 7007, and the link stays.
    redisservice::DefaultPool()->Command("SET", Key{"reset_pwd_gone"}, "gone@example.com", "EX", 60);
    EXPECT_EQ(Mall("/mall/member/reset_password/confirm", {{"reset_id", "gone"}, {"new_password", "x"}})["code"], 7007);
    EXPECT_TRUE(Redis("reset_pwd_gone").has_value());
    // Whoever has the id can set a new password, so it must not appear in the log.
    EXPECT_EQ(Logs().find(id), std::string::npos);
}

TEST_F(MallMember, VerifyEmail) {
    ASSERT_EQ(Register("verify@example.com")["code"], 0);
    // The host is accepted in capitals and with a port, so neither the case nor the port counts in
    // the comparison with the shop's domain. The link goes into the mail as it was written.
    ASSERT_EQ(Mall("/mall/member/verify_email/apply",
                   {{"email", "verify@example.com"}, {"verify_entry_link", "http://SHOP1.test:8080/v#top"}})["code"],
              0);
    std::string content = Queued().at(0)["content"];
    std::smatch found;
    // The id goes in front of the fragment, so /v#top becomes /v?verify_id=...#top; behind the # a
    // browser would not send it to the server.
    ASSERT_TRUE(std::regex_match(content, found,
                                 std::regex("Visit the link below to verify your email: <a href=\"http://SHOP1\\.test:"
                                            "8080/v\\?verify_id=([0-9A-Za-z]{32})#top\">Verify email entry</a>")))
        << content;
    std::string id = found[1];
    // Unlike a reset link, this one can be confirmed twice, so opening the mail again does no
    // harm.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Mall("/mall/member/verify_email/confirm", {{"verify_id", id}})["code"], 0) << i;
    EXPECT_EQ(One("SELECT email_verify_status FROM mall_members"), "1");
    EXPECT_EQ(Mall("/mall/member/verify_email/confirm", {{"verify_id", "unknown"}})["code"], 2400);
    // Without mail settings the request is refused with 3505, as for the e-mail code.
    MailShop("");
    EXPECT_EQ(Mall("/mall/member/verify_email/apply",
                   {{"email", "verify@example.com"}, {"verify_entry_link", "https://shop1.test/v"}})["code"],
              3505);
}

// Checks two pure functions, so it needs neither the fixture nor the server.
TEST(MallLinks, ParamAndEscape) {
    EXPECT_EQ(logic::mall::WithParam("https://a/b", "x", "1"), "https://a/b?x=1");
    // A link that has a query already gets & as separator, and the new pair goes before the
    // fragment.
    EXPECT_EQ(logic::mall::WithParam("https://a/b?q=2#f", "x", "1"), "https://a/b?q=2&x=1#f");
    // Both kinds of quotes are escaped as well, so a value can't end the attribute it is placed
    // in.
    EXPECT_EQ(logic::mall::HtmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

}  // namespace

namespace {

TEST_F(MallMember, ConsoleMemberList) {
    // Member 1 is bound to shops 1 and 2, member 3 to shop 1, and member 2 to none.
    db_->Exec("INSERT INTO mall_members (member_id, nick, email, password, salt) VALUES (1, 'a', 'a@x', 'p', 's'), "
              "(2, 'b', 'b@x', 'p', 's'), (3, 'c', 'c@x', 'p', 's');"
              "INSERT INTO mall_shop_member (shop_id, member_id) VALUES (1, 1), (2, 1), (1, 3)");
    model::Context ctx = model::Context::Background();
    // The list has one row per binding, and a member without any still gets one, with a blank
    // shop. Shop 0 means all shops: two rows for member 1 and one each for 2 and 3 make a total of
    // 4. With two rows per page, members 3 and 2 fill the first page and both rows of member 1 the
    // second. The total counts the matches, not the rows on the page.
    struct Case {
        int64_t shop, page, limit;
        std::vector<std::string> rows;  // member/shop, sorted
        int64_t total;
    } cases[] = {
        {0, 1, 10, {"1/1", "1/2", "2/", "3/1"}, 4},
        {1, 1, 10, {"1/1", "3/1"}, 2},
        {0, 2, 2, {"1/1", "1/2"}, 4},
        {9, 1, 10, {}, 0},
    };
    for (const auto& c : cases) {
        auto [list, total] = service::mall::MallShopMember().List(ctx, {c.page, c.limit, c.shop});
        std::vector<std::string> got;
        for (const auto& r : list) got.push_back(std::to_string(r.MemberId) + "/" + r.ShopId);
        // Newest member first; the rows of one member come in any order.
        for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1].MemberId, list[i].MemberId);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows) << c.shop << " " << c.page;
        EXPECT_EQ(total, c.total);
        // The rows go to the console as JSON, which must not contain the password hash.
        for (const auto& r : list) EXPECT_FALSE(rec::ToJson(r).contains("password"));
    }
    // Bound once per pair, also when asked again.
    service::mall::MallShopMember().Addrelation(ctx, {1, 2, 0, std::nullopt});
    service::mall::MallShopMember().Addrelation(ctx, {1, 2, 0, std::nullopt});
    // Shop 1 and member 2 had no binding before, so the single row comes from the first call and
    // the second added none.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_member WHERE shop_id = 1 AND member_id = 2"), "1");
}

}  // namespace
}  // namespace mallmember_mallmember_test
