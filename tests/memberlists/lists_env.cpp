/*
 * Runs a real server for the whole suite and gives each test fresh rows and a fresh SMTP fake. The
 * database, key prefix, server and port are static and shared by the tests, so the suite setup
 * must finish before any helper is used. Requests from Mall and Admin both pass through Post,
 * which returns the parsed reply, while One, Column and Stream read what the server left in the
 * database and the queue.
 */
#include "tests/memberlists/lists_env.h"

#include <ctime>
#include <filesystem>

#include "app/com/jwt/jwt.h"
#include "app/factory/queue/queue.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "app/service/mall/member.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/http_client.h"
#include "tests/support/mail_fakes.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"

namespace liststest {
// The order matters: the configuration names the scratch database and the prefix, so it is written
// before the database reloads and the queue instances are reset, and the server starts last.
void Lists::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    prefix_ = testsupport::UniqueName("lists_") + ":";
    testsupport::WriteTestConfig(
        db_->Name(), prefix_,
        "mail:\n  caFile: \"" + testsupport::Pki().caFile +
            "\"\njwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n"
            "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
            std::to_string(testsupport::TestRedisPort()) + "\"\n");
    db::DB().Reload();
    queue::ResetInstances();
    internal::RegisterServices();
    // The raw pointer takes over ownership from the smart pointer, and TearDownTestSuite deletes
    // it.
    server_ = testsupport::StartServer().release();
    port_ = server_->Port();
}

// The server goes first, so that it is no longer running when its keys, files and database are
// removed.
void Lists::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    httpclient::SetRouting({});
    testsupport::DropRedisKeys(prefix_);
    std::filesystem::remove_all(Uploads());
    delete db_;
    db_ = nullptr;
}

// The same fixed ids are inserted before each test, so the old rows must be deleted first. A
// derived fixture calls this and then adds its own rows.
void Lists::SetUp() {
    db_->Exec(
        "DELETE FROM mall_shops; DELETE FROM mall_shop_domain; DELETE FROM mall_members; "
        "DELETE FROM mall_shop_member; DELETE FROM mall_address; DELETE FROM mall_billing_address; "
        "DELETE FROM mall_favs; DELETE FROM mall_subscribes; DELETE FROM mall_review; "
        "DELETE FROM mall_email_log; DELETE FROM mall_goods; DELETE FROM mall_skus; DELETE FROM mall_configs;"
        "INSERT INTO mall_shops (shop_id, user_id, title, admin_emails) VALUES "
        "(1, 10, 'one', 'boss@one.test'), (2, 20, 'two', 'boss@two.test');"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test'), (2, 'two.test');"
        "INSERT INTO mall_members (member_id, nick, email, salt) VALUES "
        "(1, 'alice', 'alice@x.test', 'abcdef'), (2, 'bob', 'bob@x.test', 'abcdef'), "
        "(3, 'carol', 'carol@x.test', 'abcdef')");
    // Queue messages live outside the database, so the deletes above do not reach them.
    ClearStream("send_email");
    smtp_ = std::make_unique<testsupport::FakeSmtp>(testsupport::FakeSmtp::Mode::StartTls);
}

void Lists::TearDown() { smtp_.reset(); }

std::string Lists::TokenOf(int64_t memberId) {
    model::Context ctx = model::Context::Background();
    return service::mall::MallMember().GenerateToken(ctx, {memberId, "en-US", "86"});
}

namespace {

// A status other than 200 is recorded as a failure but does not stop the test. Parsing has
// exceptions turned off, so a malformed body gives a discarded value instead of throwing.
Json Post(uint16_t port, const std::string& path, const Json& body, const std::string& token,
          const std::string& cookie) {
    httptest::Request req;
    req.method = "POST";
    req.target = path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"}};
    // An empty cookie or token leaves its header out altogether, which is how tests send a request
    // without a login.
    if (!cookie.empty()) req.headers.emplace_back("Cookie", cookie);
    if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
    auto r = httptest::Send(port, req);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
}

}  // namespace

Json Lists::Mall(const std::string& path, const Json& body, const std::string& token,
                 const std::string& cookie) {
    return Post(port_, path, body, token, cookie);
}

Json Lists::Admin(int64_t shopId, const std::string& path, const Json& body) {
    model::Context ctx = model::Context::Background();
    model::Identity who;
    // Matches the user_id values that SetUp stores: shop 1 belongs to user 10 and shop 2 to user
    // 20.
    who.Id = shopId * 10;
    who.ShopId = shopId;
    who.Username = "merchant" + std::to_string(shopId);
    who.Role = 1;
    who.App = "admin";
    who.Expires = 3600;
    who.Exp = std::time(nullptr) + 3600;
    return Post(port_, path, body, jwt::GenerateLoginToken(ctx, who, false), "");
}

void Lists::MailSettings(bool withMail) {
    // The routing needs the port of the current fake, so a test calls this after SetUp has made
    // smtp_. TearDownTestSuite resets the routing.
    httpclient::SetRouting({{testsupport::ApproveMailHost(smtp_->Port())}, ""});
    std::string setter =
        withMail ? mailservice::SealEmailSetter(R"({"smtp_host":")" + std::string(testsupport::kApprovedMailHost) +
                                                R"(","smtp_port":2525,"imap_host":"127.0.0.1","imap_port":993,)"
                                                R"("username":"shop@one.test","password":"pw"})")
                 : "";
    db_->Exec("UPDATE mall_shops SET email_setter = '" + setter + "' WHERE shop_id = 1");
}

// A platform ban updates the member's own row, which must exist to have an effect. A shop ban
// inserts a row instead: Ban(3, 1) stores shop 1, member 3, banned 1.
void Lists::Ban(int64_t memberId, int64_t shopId) {
    std::string id = std::to_string(memberId);
    if (shopId == 0) {
        db_->Exec("UPDATE mall_members SET is_banned = 1 WHERE member_id = " + id);
        return;
    }
    db_->Exec("INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (" +
              std::to_string(shopId) + ", " + id + ", 1)");
}

std::vector<Json> Lists::Stream(const std::string& topic) {
    return testsupport::StreamBodies(prefix_, topic);
}

void Lists::ClearStream(const std::string& topic) { testsupport::DropStream(prefix_, topic); }

std::vector<std::string> Lists::Column(const std::string& sql) { return testsupport::ColumnText(*db_, sql); }

std::string Lists::One(const std::string& sql) {
    auto col = Column(sql);
    // The marker keeps a query without rows apart from one whose first value is an empty text.
    return col.empty() ? "<none>" : col.front();
}

std::string Lists::Uploads() {
    std::string dir = mailservice::UploadsFolder();
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace liststest
