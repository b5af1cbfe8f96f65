// Merchant self-registration with an e-mail code, the account edit, post links and the first
// shop of a new account, end to end: a real server on a free port over a scratch database and
// a Redis key prefix of its own, mail through a fake SMTP server that trusts a test CA.
#include "app/dao/admin_member_post.h"
#include "app/service/admin/member.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/com/captcha/captcha.h"
#include "app/dao/admin_configs.h"
#include "app/dao/admin_member.h"
#include "app/model/context.h"
#include "app/service/admin/member_post.h"
#include "app/service/admin/shop.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/mail_fakes.h"
#include "utility/httpclient/httpclient.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/base64.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

namespace member_member_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using redisservice::Key;
using testsupport::FakeSmtp;

// Login stores this answer under a new captcha id and sends the same text back, so signing in
// needs no captcha image to be read.
constexpr const char* kCaptcha = "abcd";

// One scratch database, one server and one Redis prefix serve the whole suite, while the rows, the
// keys and the fake mail server are renewed before each test. Tests reach the code in two ways:
// through HTTP with Post, or by calling the services and DAOs directly in this process. The shared
// state is static, so tests must not run side by side within one process.
class Member : public ::testing::Test {
protected:
    // The order matters. Configure writes the database name and the key prefix into the
    // configuration file, so both must exist before it runs, and the file must be there before the
    // services are registered and the server starts. The fixture takes the server out of its smart
    // pointer and has to delete it itself.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("member_") + ":";
        Configure("shops.test");
        internal::RegisterServices();
        server_ = testsupport::StartServer().release();
        port_ = server_->Port();
    }
    // The server goes first, so that no request is still being served when the routing, the Redis
    // keys and the database disappear. The configuration's whole parent directory is removed,
    // which requires that the file sits in a directory of its own.
    static void TearDownTestSuite() {
        delete server_;
        httpclient::SetRouting({});
        ClearRedis();
        delete db_;
        if (!cfgPath_.empty()) fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    // Configure runs again here because a test may have left another main domain behind. The shops
    // are wiped before SetMailShop puts shop 1 back, and the key wipe keeps codes and counted
    // tries of an earlier test out of this one.
    void SetUp() override {
        Configure("shops.test");
        db_->Exec(
            "DELETE FROM admin_member; DELETE FROM mall_shops; DELETE FROM mall_shop_view; DELETE FROM "
            "mall_shop_domain; DELETE FROM mall_warehouse; DELETE FROM admin_member_post;");
        ClearRedis();
        smtp_ = std::make_unique<FakeSmtp>(FakeSmtp::Mode::StartTls);
        // The routing entry is built from the fake server's port, so the fake must exist first.
        // Each test has a new fake, and this call replaces the entry for the previous one.
        httpclient::SetRouting({{testsupport::ApproveMailHost(smtp_->Port())}, ""});
        SetMailShop(R"({"smtp_host":")" + std::string(testsupport::kApprovedMailHost) +
                    R"(","smtp_port":2525,"imap_host":"127.0.0.1","imap_port":993,"username":"platform@example.com",)"
                    R"("password":"s3cret"})");
        // Registration starts open for merchants; a test that closes it need not restore the
        // setting, since the next test writes it again.
        Setting("register", R"({"mall_register":false,"seller_register":true})");
    }
    void TearDown() override { smtp_.reset(); }

    // The test configuration with the CA of the fake servers and the given main domain.
    static void Configure(const std::string& mainDomain) {
        // The logo path given here is the one the registration test expects on a new shop.
        std::string extra = "mail:\n  caFile: \"" + testsupport::Pki().caFile +
                            "\"\njwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
                            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n"
                            "tarvo:\n  defaultShopLogo: \"/logo/default.png\"\n";
        // Each call writes a new file, so the directory of the previous one is dropped first. On
        // the first call the path is still empty and nothing may be removed.
        if (!cfgPath_.empty()) fs::remove_all(fs::path(cfgPath_).parent_path());
        cfgPath_ = testsupport::WriteTestConfig(db_->Name(), prefix_, extra);
        std::stringstream s;
        s << std::ifstream(cfgPath_).rdbuf();
        std::string text = s.str();
        // The replacement is by position, not by search: the first 8 characters are overwritten,
        // so the generated text must begin with the line "server:". The main domain then becomes
        // the first entry of that section.
        text.replace(0, std::string("server:\n").size(), "server:\n  mainDomain: \"" + mainDomain + "\"\n");
        // The temporary stream is flushed and closed at the end of this statement, so the reload
        // that follows finds the complete file. Configure is also called while the server runs,
        // and tests count on the new main domain taking effect without a restart.
        std::ofstream(cfgPath_, std::ios::trunc) << text;
        db::DB().Reload();
    }
    static void Setting(const std::string& name, const std::string& value) {
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, name, value);
    }
    // Shop 1 with the given mail settings (empty: none), stored sealed as the console stores them.
    static void SetMailShop(const std::string& setter) {
        // Deleting first lets a test call this repeatedly with different settings. The owner is
        // user 0, so lookups by a real account's id or joins on it do not find this shop. The
        // sealed text is pasted into the statement and must not contain a single quote.
        db_->Exec(
            "DELETE FROM mall_shops WHERE shop_id = 1; INSERT INTO mall_shops (shop_id, user_id, title, "
            "email_setter) VALUES (1, 0, 'platform', '" +
            mailservice::SealEmailSetter(setter) + "')");
    }
    // The pattern carries the prefix itself and the reply holds full key names, so they go to DEL
    // as plain strings and not wrapped in Key, as the short names elsewhere are. Keys outside this
    // suite's prefix stay untouched.
    static void ClearRedis() {
        auto pool = redisservice::DefaultPool();
        for (const auto& e : pool->Command("KEYS", prefix_ + "*").elements) pool->Command("DEL", e.str);
    }
    static std::string Query(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        if (rows.empty()) return "<none>";
        std::string out;
        for (size_t i = 0; i < rows[0].size(); ++i) out += (i ? "|" : "") + rows[0][i].value_or("NULL");
        return out;
    }
    // Business refusals also arrive with HTTP status 200 and are told apart by "code" in the body,
    // so the status is checked here once for all callers. A body that is not JSON comes back as a
    // discarded value, not as a parse exception.
    static Json Post(const std::string& target, const Json& body, const std::string& token = "") {
        httptest::Request req;
        req.method = "POST";
        req.target = target;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}};
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        auto r = httptest::Send(port_, req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // The captcha answer is put straight into the store under a fresh id, so one sign-in cannot
    // meet the captcha of another.
    static Json Login(const std::string& user, const std::string& pass) {
        std::string cid = testsupport::UniqueName("cid");
        captcha::DefaultStore().Put(cid, kCaptcha);
        return Post("/admin/login/sign",
                    {{"username", user}, {"password", pass}, {"cid", cid}, {"code", kCaptcha}});
    }
    // Inserts the row directly, bypassing the service, so a seeded account gets no shop. The
    // mobile is built from the first letter of the name: "taken" gets 139t0000000, and two names
    // with the same first letter would share a number. The id is read back by name, so the name
    // must not be in the table yet.
    static int64_t Seed(const std::string& name, int64_t role, const std::string& password) {
        db_->Exec(
            "INSERT INTO admin_member (username, password_hash, email, mobile, role, status) VALUES ('" +
            name + "', '" + password::Hash(password) + "', '" + name + "@example.com', '139" +
            name.substr(0, 1) + "0000000', " + std::to_string(role) + ", '1')");
        return std::stoll(Query("SELECT id FROM admin_member WHERE username = '" + name + "'"));
    }

    // Asks for a code for the address and answers the code from the mail that arrived.
    std::string RequestCode(const std::string& email) {
        // Counting before the request makes the wait below look for one more mail than was there,
        // so an earlier mail in the same test is not taken for the new one. If none arrives in
        // time the result is an empty string.
        size_t before = smtp_->Mails().size();
        Json env = Post("/admin/member/email/verify", {{"email", email}});
        EXPECT_EQ(env["code"], 0) << env.dump();
        if (!smtp_->WaitMails(before + 1, 5000)) return "";
        // Mails() answers a copy: keep it while the last mail is read.
        auto mails = smtp_->Mails();
        std::string text = BodyOf(mails.back().data);
        std::smatch m;
        // The pattern has to cover the whole body, so additional text around the six digits fails
        // the test as well. After a failed match the result list is empty, and the function
        // answers an empty string instead of reading a missing group.
        std::regex re("^Your verification code is:\n\n([0-9]{6})$");
        EXPECT_TRUE(std::regex_match(text, m, re)) << text;
        return m.size() > 1 ? m[1].str() : "";
    }
    // Finds the HTML part's header, then the blank line that ends it, and skips the 4 characters
    // of that separator. Everything after it is decoded as base64, so nothing may follow the HTML
    // body in the mail.
    static std::string BodyOf(const std::string& mail) {
        size_t start = mail.find("\r\n\r\n", mail.find("Content-Type: text/html")) + 4;
        std::string clean;
        // The mail breaks the base64 text into lines; the breaks are removed before decoding.
        for (char c : mail.substr(start))
            if (c != '\r' && c != '\n') clean += c;
        return utility::Base64Decode(clean).value_or("<bad base64>");
    }
    // The password is derived from the name, which is what a later sign-in relies on: "fresh"
    // signs in with "pass-fresh". The mobile is empty, so a test of the mobile check has to set
    // one.
    static Json Registration(const std::string& name, const std::string& email, const std::string& code) {
        return {{"username", name},
                {"password", "pass-" + name},
                {"realname", "Real " + name},
                {"email", email},
                {"code", code},
                {"mobile", ""}};
    }
    // The key is named after the code and holds the address, so a code can be looked up without
    // knowing whom it was sent to. EXISTS does not use the code up.
    static bool CodeLive(const std::string& code) {
        return redisservice::DefaultPool()->Command("EXISTS", Key{"verify_email_admin_" + code}).integer > 0;
    }

    // These are shared by the whole suite; the two raw pointers are owned by the fixture and
    // deleted in TearDownTestSuite.
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::string cfgPath_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
    std::unique_ptr<FakeSmtp> smtp_;
};

TEST_F(Member, EmailVerifySendsTheCodeThroughShopOnesMailSettings) {
    std::string code = RequestCode("new@example.com");
    ASSERT_EQ(code.size(), 6u);
    auto mails = smtp_->Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].user, "platform@example.com");
    EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"new@example.com"});
    EXPECT_NE(mails[0].data.find("Subject: Verify Email\r\n"), std::string::npos);
    EXPECT_EQ(redisservice::DefaultPool()->Command("GET", Key{"verify_email_admin_" + code}).Text(),
              "new@example.com");
    // The remaining lifetime is already counting down, so a lower bound is checked and not an
    // exact value.
    EXPECT_GT(redisservice::DefaultPool()->Command("TTL", Key{"verify_email_admin_" + code}).integer, 590);

    struct Case {
        std::string setter;  // "-": no shop 1
        int64_t code;
    };
    // A missing shop has a code of its own, while empty and unreadable settings share one.
    // SetMailShop creates shop 1 again after the first case has deleted it.
    for (const Case& c : {Case{"-", 3500}, Case{"", 3505}, Case{"{not json", 3505}}) {
        if (c.setter == "-")
            db_->Exec("DELETE FROM mall_shops WHERE shop_id = 1");
        else
            SetMailShop(c.setter);
        EXPECT_EQ(Post("/admin/member/email/verify", {{"email", "new@example.com"}})["code"], c.code)
            << c.setter;
    }
    // Shop 1 still has the unreadable settings from the last case, yet the answer is 1 and not
    // 3505: the address is checked before the mail settings are used.
    EXPECT_EQ(Post("/admin/member/email/verify", {{"email", "not-an-address"}})["code"], 1);
}

TEST_F(Member, RegistrationRefusalsComeInOrderAndSuccessMakesAMerchantWithItsShop) {
    Seed("taken", 2, "taken-pass");
    std::string code = RequestCode("fresh@example.com");
    // Codes for different addresses live side by side; this one serves below as a valid code that
    // belongs to someone else.
    std::string other = RequestCode("other@example.com");

    struct Case {
        std::string what;
        Json body;
        int64_t code;
    };
    Json takenMobile = Registration("fresh", "fresh@example.com", code);
    // This is the number Seed builds for "taken": 139, the letter t and seven zeros.
    takenMobile["mobile"] = "139t0000000";
    // Each body differs from a valid registration in one respect, so the expected code can be tied
    // to one check. If the real code happens to be 000000, the unknown one becomes 000001. The
    // refusals must not use up the real code, because the successful registration below sends it
    // again.
    std::vector<Case> cases = {
        {"taken name", Registration("taken", "fresh@example.com", code), 7002},
        {"taken mobile", takenMobile, 7003},
        {"taken e-mail", Registration("fresh", "taken@example.com", code), 7004},
        {"empty code", Registration("fresh", "fresh@example.com", ""), 2002},
        {"unknown code", Registration("fresh", "fresh@example.com", code == "000000" ? "000001" : "000000"),
         2400},
        {"another address's code", Registration("fresh", "fresh@example.com", other), 7009},
        {"letter case", Registration("fresh", "Fresh@example.com", code), 7009},
    };
    // The body used here also has a taken name, so getting 1103 instead of 7002 shows that the
    // switch is checked first. An empty setting counts as closed too.
    Setting("register", R"({"seller_register":false})");
    EXPECT_EQ(Post("/admin/member/register", cases[0].body)["code"], 1103);
    Setting("register", "");
    EXPECT_EQ(Post("/admin/member/register", cases[0].body)["code"], 1103);
    Setting("register", R"({"seller_register":true})");
    for (const auto& c : cases) EXPECT_EQ(Post("/admin/member/register", c.body)["code"], c.code) << c.what;
    // Only the seeded account is there, so none of the refusals left a row behind.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member"), "1");

    Json ok = Registration("fresh", "fresh@example.com", code);
    // The request asks for role 1 and status 2, but the stored row must have role 2 and status 1:
    // a registering merchant cannot choose either.
    ok["role"] = 1;
    ok["status"] = "2";
    Json env = Post("/admin/member/register", ok);
    ASSERT_EQ(env["code"], 0) << env.dump();
    std::string id = Query("SELECT id FROM admin_member WHERE username = 'fresh'");
    EXPECT_EQ(Query("SELECT role, status, realname, email, salt, created_at IS NOT NULL FROM admin_member "
                    "WHERE id = " +
                    id),
              "2|1|Real fresh|fresh@example.com||1");
    EXPECT_EQ(
        Query("SELECT title, logo, address, create_time IS NOT NULL FROM mall_shops WHERE user_id = " + id),
        "我的店铺|/logo/default.png|中国|1");
    // The shop's id is part of its domain: shop 7 would get store7.shops.test.
    std::string shop = Query("SELECT shop_id FROM mall_shops WHERE user_id = " + id);
    EXPECT_EQ(
        Query("SELECT name, language, currency, auto_trans, is_default FROM mall_shop_view WHERE shop_id = " +
              shop),
        "default|en-US|USD|0|1");
    EXPECT_EQ(Query("SELECT domain, type, is_main FROM mall_shop_domain WHERE shop_id = " + shop),
              "store" + shop + ".shops.test|http|1");
    // Query shows the first group alone, so the count of 1 says there is one warehouse with this
    // name and status.
    EXPECT_EQ(Query("SELECT name, status, COUNT(*) FROM mall_warehouse WHERE shop_id = " + shop +
                    " GROUP BY name, status"),
              "默认仓库|1|1");

    // The code is used up; the merchant signs in to its shop.
    EXPECT_FALSE(CodeLive(code));
    Json login = Login("fresh", "pass-fresh");
    ASSERT_EQ(login["code"], 0) << login.dump();
    EXPECT_EQ(login["data"]["shop_id"], std::stoll(shop));
    EXPECT_EQ(login["data"]["role"], 2);
}

TEST_F(Member, AFailureAfterTheAccountInsertLeavesNoAccountAndKeepsTheCode) {
    // The shop's main domain is taken, so the shop cannot be made after the account row.
    Configure("taken.test:8080");
    // Shop 99 holds exactly the configured main domain, port included, and so causes the conflict
    // with the new shop.
    db_->Exec(
        "INSERT INTO mall_shop_domain (shop_id, domain, type, is_main) VALUES (99, 'taken.test:8080', "
        "'http', 1)");
    std::string code = RequestCode("late@example.com");
    EXPECT_EQ(Post("/admin/member/register", Registration("late", "late@example.com", code))["code"], 3513);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member"), "0");
    // Shop 1 carries the mail settings and is left out of the count.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_shops WHERE shop_id <> 1"), "0");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_shop_view"), "0");
    // The person can try again with the same code, and the second half of this test does so.
    EXPECT_TRUE(CodeLive(code));

    // Without a main domain the shop has its view but no domain and no warehouse.
    Configure("");
    ASSERT_EQ(Post("/admin/member/register", Registration("late", "late@example.com", code))["code"], 0);
    // The join goes through the owner, so shop 1 with user 0 drops out and the new shop is the one
    // row left.
    std::string shop = Query("SELECT s.shop_id FROM mall_shops s JOIN admin_member m ON m.id = s.user_id");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_shop_view WHERE shop_id = " + shop), "1");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_shop_domain WHERE shop_id = " + shop), "0");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_warehouse"), "0");
}

TEST_F(Member, FiveWrongTriesVoidTheCodeAndANewRequestReplacesTheOld) {
    std::string first = RequestCode("guess@example.com");
    std::string code = RequestCode("guess@example.com");
    ASSERT_FALSE(code.empty());
    // The first code no longer counts.
    if (first != code) {
        // Both codes are random and may be equal; the key would then be the live one, so the check
        // is made only for different codes.
        EXPECT_FALSE(CodeLive(first));
    }

    for (int i = 0; i < 5; ++i) {
        std::string wrong = std::to_string(100000 + i);
        // If a guess hits the real code, 199999 takes its place. It lies outside 100000 to 100004,
        // so it is still wrong and all five tries count as failures.
        if (wrong == code) wrong = "199999";
        EXPECT_EQ(Post("/admin/member/register", Registration("guess", "guess@example.com", wrong))["code"],
                  2400);
    }
    // The sixth try is right, but the code is void.
    EXPECT_FALSE(CodeLive(code));
    // A void code gets the same answer as one that never existed.
    EXPECT_EQ(Post("/admin/member/register", Registration("guess", "guess@example.com", code))["code"], 2400);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member"), "0");

    // Four wrong tries leave a fresh code usable.
    code = RequestCode("guess@example.com");
    // Together with the loop above this fixes the limit: four failures are tolerated, the fifth
    // voids the code. It also shows that a new code starts with a fresh count, as the same address
    // had already used up its tries.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(
            Post("/admin/member/register",
                 Registration("guess", "guess@example.com", code == "123456" ? "654321" : "123456"))["code"],
            2400);
    EXPECT_EQ(Post("/admin/member/register", Registration("guess", "guess@example.com", code))["code"], 0);
}

TEST_F(Member, AdministratorCreatesAndUpdatesAccountsWithTheirPosts) {
    Seed("root", 1, "root-pass");
    std::string token = Login("root", "root-pass")["data"]["token"];

    // Id 0 asks for a new account. Role 2 is a merchant, so a shop is expected along with the
    // account.
    Json create = {{"id", 0},
                   {"username", "staff"},
                   {"password", "staff-pass"},
                   {"role", 2},
                   {"postIds", {3, 4}},
                   {"mobile", "13700000000"},
                   {"realname", "St"},
                   {"birthday", "1990-05-06 00:00:00"}};
    Json env = Post("/admin/member/edit", create, token);
    ASSERT_EQ(env["code"], 0) << env.dump();
    std::string id = Query("SELECT id FROM admin_member WHERE username = 'staff'");
    EXPECT_EQ(
        Query("SELECT GROUP_CONCAT(post_id ORDER BY post_id) FROM admin_member_post WHERE member_id = " + id),
        "3,4");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mall_shops WHERE title = '我的店铺' AND user_id = " + id), "1");
    EXPECT_EQ(Login("staff", "staff-pass")["code"], 0);
    // The same request again still has id 0, so it is another creation and meets the name it took
    // itself.
    EXPECT_EQ(Post("/admin/member/edit", create, token)["code"], 7002);

    std::string hash = Query("SELECT password_hash FROM admin_member WHERE id = " + id);
    // The password is refused, and the other fields differ from the stored ones so that a partly
    // applied update would show up in the next query.
    Json update = {{"id", std::stoll(id)}, {"username", "staff"},     {"password", "12345"}, {"role", 3},
                   {"realname", "Staff"},  {"postIds", Json::array()}};
    EXPECT_EQ(Post("/admin/member/edit", update, token)["code"], 7010);
    EXPECT_EQ(Query("SELECT realname, role FROM admin_member WHERE id = " + id), "St|2");

    update.erase("password");
    ASSERT_EQ(Post("/admin/member/edit", update, token)["code"], 0);
    // Without a password the hash stays; empty fields are cleared; an empty list clears the posts.
    EXPECT_EQ(
        Query("SELECT password_hash, realname, role, mobile, birthday FROM admin_member WHERE id = " + id),
        hash + "|Staff|3||NULL");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member_post WHERE member_id = " + id), "0");

    update["id"] = std::stoll(id) + 1000;
    // The name is changed together with the id, because "staff" belongs to another row and could
    // be refused as taken before the missing account is noticed.
    update["username"] = "ghost";
    EXPECT_EQ(Post("/admin/member/edit", update, token)["code"], 2201);
    // The existing id is put back, so that the empty name is the one thing wrong.
    update["id"] = std::stoll(id);
    update["username"] = "";
    EXPECT_EQ(Post("/admin/member/edit", update, token)["code"], 1);  // required
}

TEST_F(Member, OthersEditOnlyTheirOwnAccountAndNeverItsRole) {
    int64_t self = Seed("merchant", 2, "merchant-pass");
    int64_t other = Seed("victim", 2, "victim-pass");
    model::Context ctx = model::Context::Background();
    // Gives the merchant post 7, so the check below can tell kept links from replaced or deleted
    // ones.
    service::admin::MemberPost().UpdatePostIds(ctx, dao::kPostOfMerchant, self, {7});
    // The service is called without HTTP, so the signed-in identity is set by hand: a merchant
    // acting as itself.
    ctx.User = std::make_shared<model::Identity>();
    ctx.User->Id = self;
    ctx.User->Role = 2;

    input::AdminMemberEditInp in;
    // The input names the other account, role 1 and another post. The edit must land on the
    // caller's own row with the new real name, while the role, the posts and the other account
    // stay as they were.
    in.Id = other;
    in.Username = "merchant";
    in.Realname = "Renamed";
    in.Role = 1;
    in.PostIds = {1};
    service::admin::Member().Edit(ctx, in);
    EXPECT_EQ(Query("SELECT realname, role FROM admin_member WHERE id = " + std::to_string(self)),
              "Renamed|2");
    EXPECT_EQ(Query("SELECT realname, role FROM admin_member WHERE id = " + std::to_string(other)), "|2");
    EXPECT_EQ(Query("SELECT GROUP_CONCAT(post_id) FROM admin_member_post WHERE member_id = " +
                    std::to_string(self)),
              "7");

    in.Id = 0;  // no account of anyone else is created either
    service::admin::Member().Edit(ctx, in);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member"), "2");

    // With a sub-account id set, the identity is a staff member working under the merchant, and
    // the same call must throw. If it returns, ADD_FAILURE records that; it throws nothing, so the
    // handler below is not involved.
    ctx.User->SubMemberId = 5;
    try {
        service::admin::Member().Edit(ctx, in);
        ADD_FAILURE() << "a staff sub-account edited its merchant";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 1102);
    }
}

TEST_F(Member, ANewShopsMailSettingsAreStoredSealedAndReadBackOpen) {
    model::Context ctx = model::Context::Background();
    entity::MallShops shop;
    shop.UserId = 77;
    shop.Title = "mail shop";
    shop.EmailSetter =
        R"({"smtp_host":"mail.test","smtp_port":465,"username":"u@mail.test","password":"pw-77"})";
    int64_t id = service::admin::Shop().Add(ctx, shop);
    // Reads the raw column, bypassing the service that opens the settings. The password must not
    // be readable there, but the host still is, so the settings as a whole remain legible text.
    std::string stored = Query("SELECT email_setter FROM mall_shops WHERE shop_id = " + std::to_string(id));
    EXPECT_EQ(stored.find("pw-77"), std::string::npos) << stored;
    EXPECT_NE(stored.find("mail.test"), std::string::npos) << stored;
    auto full = service::admin::Shop().GetFullShopInfoByShopId(ctx, id);
    ASSERT_TRUE(full.EmailSetter);
    EXPECT_EQ(full.EmailSetter->Password, "pw-77");
    EXPECT_EQ(full.EmailSetter->SMTPPort, 465);
    // The shop without settings has none.
    shop.EmailSetter = "";
    // The same entity is added a second time for the same owner and gets its own id; without
    // settings the optional part of the result stays empty.
    EXPECT_FALSE(service::admin::Shop()
                     .GetFullShopInfoByShopId(ctx, service::admin::Shop().Add(ctx, shop))
                     .EmailSetter);
}

TEST_F(Member, PostLinksAreReplacedWholeInListOrder) {
    model::Context ctx = model::Context::Background();
    auto& posts = service::admin::MemberPost();
    // The staff sub-account 42 holds post 8: not a post of the merchant account 42.
    db_->Exec("DELETE FROM admin_member_post; "
              "INSERT INTO admin_member_post (member_type, member_id, post_id) VALUES (1, 42, 8)");
    EXPECT_TRUE(posts.GetMemberByIds(ctx, dao::kPostOfMerchant, 42).empty());
    // The list is neither ascending nor descending, so sorting by post id in the service would be
    // noticed when it is read back.
    posts.UpdatePostIds(ctx, dao::kPostOfMerchant, 42, {5, 2, 9});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member_post WHERE member_type = 0 AND member_id = 42"), "3");
    // Member 43 is written between the two accesses to 42, which shows that a replacement is
    // limited to one member.
    posts.UpdatePostIds(ctx, dao::kPostOfMerchant, 43, {1});
    EXPECT_EQ(posts.GetMemberByIds(ctx, dao::kPostOfMerchant, 42), (std::vector<int64_t>{5, 2, 9}));
    posts.UpdatePostIds(ctx, dao::kPostOfMerchant, 42, {2});
    EXPECT_EQ(posts.GetMemberByIds(ctx, dao::kPostOfMerchant, 42), (std::vector<int64_t>{2}));
    // An empty list is a valid replacement and removes all links of this member, not a request to
    // leave them alone.
    posts.UpdatePostIds(ctx, dao::kPostOfMerchant, 42, {});
    EXPECT_TRUE(posts.GetMemberByIds(ctx, dao::kPostOfMerchant, 42).empty());
    EXPECT_EQ(posts.GetMemberByIds(ctx, dao::kPostOfMerchant, 43), (std::vector<int64_t>{1}));
    // Same member id but another type: the row inserted at the start has survived three
    // replacements for merchant 42.
    EXPECT_EQ(Query("SELECT post_id FROM admin_member_post WHERE member_type = 1 AND member_id = 42"), "8");
    // And the other way round: replacing the sub-account's links leaves merchant 43's alone.
    posts.UpdatePostIds(ctx, dao::kPostOfSubMember, 43, {6});
    EXPECT_EQ(posts.GetMemberByIds(ctx, dao::kPostOfSubMember, 43), (std::vector<int64_t>{6}));
    EXPECT_EQ(posts.GetMemberByIds(ctx, dao::kPostOfMerchant, 43), (std::vector<int64_t>{1}));
    db_->Exec("DELETE FROM admin_member_post");
}

TEST_F(Member, UniquenessChecksLeaveOutTheEditedRow) {
    int64_t id = Seed("alice", 2, "alice-pass");
    model::Context ctx = model::Context::Background();
    // Id 0 leaves out no row, as for a new account, so the existing name counts as taken. With
    // alice's own id it is free, which lets an edit keep the name.
    EXPECT_FALSE(dao::AdminMember.IsUniqueName(ctx, 0, "alice"));
    EXPECT_TRUE(dao::AdminMember.IsUniqueName(ctx, id, "alice"));
    // The id left out here is not alice's, so her address still counts as taken.
    EXPECT_FALSE(dao::AdminMember.IsUniqueEmail(ctx, id + 1, "alice@example.com"));
    EXPECT_TRUE(dao::AdminMember.IsUniqueMobile(ctx, 0, "10000000000"));
    // An address of a staff sub-account does not count.
    db_->Exec(
        "INSERT INTO admin_submember (pmemberid, username, email) VALUES (1, 'sub', 'sub@example.com')");
    EXPECT_TRUE(dao::AdminMember.IsUniqueEmail(ctx, 0, "sub@example.com"));
}

}  // namespace
}  // namespace member_member_test
