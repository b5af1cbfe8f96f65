// Shop mail through the console against the real MariaDB, Redis (Redis-streams queue driver)
// and the system's own server: merchant 1010 works in shop 101, merchant 2020 in shop 202. The
// mail servers are the loopback SMTP and IMAP fakes, named "localhost" (their certificate's
// name, trusted through mail.caFile); the address resolver is the test's, and the public
// address it gives is routed on to the fakes through httpclient::SetRouting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/logic/admin/email/email.h"
#include "app/model/context.h"
#include "app/service/admin/email.h"
#include "app/service/admin/shop.h"
#include "boot/worker/worker.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/mail_fakes.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/guid.h"
#include "utility/httpclient/httpclient.h"
#include "utility/record/record_json.h"

namespace shopmail_shopmail_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testsupport::FakeImap;
using testsupport::FakeSmtp;

// The resolver gives this address for "localhost", so the address check sees a public host.
// Routing then leads the connection to the loopback fakes, which a direct loopback answer would
// not be allowed to reach.
constexpr const char* kPublicIp = "93.184.216.40";
// The ports of the settings: only the routing of the checked address leads them to the fakes,
// so a connection that skipped the check's pin would find nothing there.
constexpr int kSmtpPort = 2525, kImapPort = 9993;
// The IMAP fake is built with this pair. The address is login name and sender, and also the
// recipient of the test mail.
constexpr const char* kUser = "shop@mail.test";
constexpr const char* kPass = "Imap#Pass1";
// SetUpTestSuite registers these routes as resources of the group granted to role 2. A further
// endpoint called with a merchant's token needs an entry here too.
const char* const kPaths[] = {"/admin/email/setting", "/admin/email/bind", "/admin/email/send",
                              "/admin/email/list", "/admin/email/pull"};

// Guards gAnswers and gDraws. Resolve and Draw are handed to the email service and run while the
// server handles requests, as the test thread changes both containers.
std::mutex gMu;
std::map<std::string, std::vector<std::string>> gAnswers;
std::deque<uint32_t> gDraws;

// Returns a copy made under the lock. A host without an entry yields an empty list, which is how
// "nowhere.test" fails to resolve.
std::vector<std::string> Resolve(const std::string& host) {
    std::lock_guard lk(gMu);
    auto it = gAnswers.find(host);
    return it == gAnswers.end() ? std::vector<std::string>{} : it->second;
}

// Hands out the ids queued by a test first and random ones after that. The inner block releases
// the lock before the random id is made.
uint32_t Draw() {
    {
        std::lock_guard lk(gMu);
        if (!gDraws.empty()) {
            uint32_t id = gDraws.front();
            gDraws.pop_front();
            return id;
        }
    }
    return utility::NewUuid32();
}

// The number appears in sender and subject, so a test can tell which mail it got. The subject is a
// base64 encoded word, so reading "订单 3" back proves that the header was decoded.
std::string SimpleMail(int i) {
    return "From: s" + std::to_string(i) + "@example.com\r\nTo: shop@mail.test\r\nSubject: =?UTF-8?B?" +
           utility::Base64Encode("订单 " + std::to_string(i)) +
           "?=\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\nbody\r\n";
}

// The decoded base64 body that follows the first occurrence of `marker`.
std::string PartBody(const std::string& mail, const std::string& marker) {
    size_t h = mail.find(marker);
    // Failures come back as readable text instead of an exception, so the comparison in the test
    // fails and prints the cause.
    if (h == std::string::npos) return "<no part>";
    size_t start = mail.find("\r\n\r\n", h) + 4;
    // The body ends before the line break and two dashes that open the next boundary; base64
    // contains no dash, so this cannot match inside the data. Without another boundary the rest of
    // the mail is taken.
    size_t end = mail.find("\r\n--", start);
    // Encoded bodies are wrapped into lines, so the line breaks are removed before decoding.
    std::string clean;
    for (char c : mail.substr(start, end == std::string::npos ? std::string::npos : end - start))
        if (c != '\r' && c != '\n') clean += c;
    return utility::Base64Decode(clean).value_or("<bad base64>");
}

class ShopMail : public ::testing::Test {
protected:
    // The fakes start before the settings and the routing are written, since the routing needs
    // their ports. The settings come before anything that reads them, and the server starts last,
    // when services, permissions and log capture are in place.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("shopmail_") + ":";
        smtp_ = std::make_unique<FakeSmtp>(FakeSmtp::Mode::StartTls);
        std::vector<std::string> mails;
        for (int i = 1; i <= 3; ++i) mails.push_back(SimpleMail(i));
        imap_ = std::make_unique<FakeImap>(kUser, kPass, mails);
        std::string p = std::to_string(testsupport::TestRedisPort());
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwt:\n  sign: \"console-key-for-shopmail-tests-0123456789\"\n  expires: 3600\n"
            "mail:\n  caFile: \"" +
                testsupport::Pki().caFile +
                "\"\n"
                "tarvo:\n  log:\n    module: [\"admin\"]\n    queue: false\n"
                "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
                p + "\"\n");
        // The uploads folder depends on the server root, which is known only once the test
        // settings are written. It has to exist before a test puts a file or a link into it.
        uploads_ = cfgutil::Get("server.serverRoot") + "/uploads";
        fs::create_directories(uploads_);
        httpclient::SetRouting({{std::string(kPublicIp) + ":" + std::to_string(kSmtpPort) +
                                     ":127.0.0.1:" + std::to_string(smtp_->Port()),
                                 std::string(kPublicIp) + ":" + std::to_string(kImapPort) +
                                     ":127.0.0.1:" + std::to_string(imap_->Port())},
                                ""});
        db::DB().Reload();
        internal::RegisterServices();
        // Must follow RegisterServices, so that this instance, with the test's resolver and id
        // source, is the one in use.
        service::admin::RegisterEmail(std::make_shared<logic::admin::sEmail>(Resolve, Draw));
        // Permission runs through a chain: role 2 has menu 9000, and menu 9000 has resource group
        // 77. The loop below completes it by putting the routes into that group. Both merchants
        // have role 2, so they differ only in user and shop.
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), (202, 2020, 'B');"
            "INSERT INTO admin_member (id, username, realname, role) VALUES (1010, 'ma', 'Merchant A', 2), "
            "(2020, 'mb', 'Merchant B', 2);"
            "INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 9000);"
            "INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (9000, 77);");
        // MAX(resource_id) picks the row inserted just before it, so each route needs its own pair
        // of statements; inserting all routes first would link only the last one.
        for (const char* path : kPaths)
            db_->Exec(
                std::string("INSERT INTO sys_resources (path, cat) VALUES ('") + path +
                "', 'admin'); INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT 77, "
                "MAX(resource_id) FROM sys_resources");
        capture_.Attach();
        server_ = testsupport::StartServer();
    }
    // The server stops first, so nothing uses the log capture, the routing or the fakes while they
    // are taken down. Clearing the routing keeps it from affecting suites that run later in the
    // same process.
    static void TearDownTestSuite() {
        server_.reset();
        capture_.Detach();
        httpclient::SetRouting({});
        smtp_.reset();
        imap_.reset();
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    // The shops and permissions stay for the whole suite; only the mail settings, the logs, the
    // queue stream and the state of the fakes go back to empty. The fakes' counters are not reset,
    // which is why tests compare them with earlier values.
    void SetUp() override {
        db_->Exec(
            "UPDATE mall_shops SET email_setter = '', admin_emails = ''; DELETE FROM mall_email_log; "
            "DELETE FROM mall_email_reply_log; DELETE FROM sys_log;");
        testsupport::DropStream(prefix_, "send_email");
        smtp_->Refuse(false);
        std::lock_guard lk(gMu);
        // One test points "localhost" at loopback, so the answers are restored here. "inside.test"
        // is the name that always resolves to a forbidden address.
        gAnswers = {{"localhost", {kPublicIp}}, {"inside.test", {"127.0.0.1"}}};
        gDraws.clear();
    }

    static std::string Auth(int64_t user, int64_t shop) {
        return "Bearer " + testsupport::ConsoleToken(user, 2, 0, shop);
    }
    // User and shop default to merchant A. To act as the other tenant pass both, because the token
    // carries the two separately.
    static Json Admin(const std::string& path, const Json& body, int64_t user = 1010, int64_t shop = 101) {
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Authorization", Auth(user, shop)}};
        auto r = httptest::Send(static_cast<uint16_t>(server_->Port()), req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    static std::string One(const std::string& sql) {
        auto col = testsupport::ColumnText(*db_, sql);
        return col.empty() ? "<none>" : col.front();
    }
    // The shop's settings as the mail worker reads them.
    static std::optional<mailservice::EmailSetter> Stored(int64_t shop) {
        model::Context ctx = model::Context::Background();
        return service::admin::Shop().GetFullShopInfoByShopId(ctx, shop).EmailSetter;
    }
    // Seals the settings before writing, so the row looks like one saved through the console and
    // Stored or the worker can open it.
    static void Store(int64_t shop, const mailservice::EmailSetter& s) {
        std::string sealed = mailservice::SealEmailSetter(rec::ToJson(s).dump());
        model::Context ctx = model::Context::Background();
        service::admin::Shop().Update(ctx, shop, db::Data{{"email_setter", sealed}});
    }
    static mailservice::EmailSetter Complete(const std::string& password = kPass) {
        return {"localhost", kSmtpPort, "localhost", kImapPort, kUser, password};
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_, uploads_;
    static inline std::unique_ptr<FakeSmtp> smtp_;
    static inline std::unique_ptr<FakeImap> imap_;
    static inline testsupport::LogCapture capture_;
    static inline std::unique_ptr<http::Server> server_;
};

// Missing settings are never equal to anything. Comparing the JSON forms covers every member that
// the record writes.
bool Same(const std::optional<mailservice::EmailSetter>& a, const mailservice::EmailSetter& b) {
    return a && rec::ToJson(*a) == rec::ToJson(b);
}

TEST_F(ShopMail, SettingSendsTheTestMailPullsOnceAndSavesSealed) {
    // The fakes collect traffic across all tests, so only the increase since this point belongs to
    // this request.
    size_t mails = smtp_->Mails().size(), logins = imap_->Logins().size(), fetched = imap_->Fetched().size();
    Json r = Admin("/admin/email/setting", {{"smtp_host", "localhost"},
                                            {"smtp_port", kSmtpPort},
                                            {"imap_host", "localhost"},
                                            {"imap_port", kImapPort},
                                            {"username", kUser},
                                            {"password", kPass}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_TRUE(r["data"].is_null());

    auto sent = smtp_->Mails();
    ASSERT_EQ(sent.size(), mails + 1);
    const auto& m = sent.back();
    EXPECT_EQ(m.from, kUser);
    EXPECT_EQ(m.rcpt, std::vector<std::string>{kUser});  // the account itself, not the caller
    EXPECT_EQ(m.user, kUser);
    EXPECT_EQ(m.pass, kPass);
    EXPECT_NE(m.data.find("Subject: =?UTF-8?B?" + utility::Base64Encode("tArvo商城:邮件服务设置成功") + "?="),
              std::string::npos);
    EXPECT_EQ(PartBody(m.data, "Content-Type: text/html; charset=UTF-8"),
              "您已成功设置邮件服务,感谢您的使用!");
    auto l = imap_->Logins();
    ASSERT_EQ(l.size(), logins + 1);
    EXPECT_EQ(l.back(), std::make_pair(std::string(kUser), std::string(kPass)));
    EXPECT_EQ(imap_->Fetched().size(), fetched + 1);

    // Read back through the service the settings are complete, while the raw row shows the server
    // name but not the password: the password is sealed, and the rest stays readable.
    EXPECT_TRUE(Same(Stored(101), Complete()));
    std::string row = One("SELECT email_setter FROM mall_shops WHERE shop_id = 101");
    EXPECT_EQ(row.find(kPass), std::string::npos) << row;
    EXPECT_NE(row.find("localhost"), std::string::npos) << row;
    EXPECT_EQ(One("SELECT email_setter FROM mall_shops WHERE shop_id = 202"), "");

    // The request log of the setting holds no password.
    std::string logRow;
    // The log row may appear after the response, so the test polls for up to 100 times 30 ms,
    // about three seconds, and stops at the first row.
    for (int i = 0;
         i < 100 && (logRow = One("SELECT CONCAT_WS('|', url, get_data, post_data, header_data, "
                                  "error_data) FROM sys_log WHERE url LIKE '%/email/setting%'")) == "<none>";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_NE(logRow, "<none>");
    // The row joins address, query, body, headers and error text, so the password may not turn up
    // in any of them.
    EXPECT_EQ(logRow.find(kPass), std::string::npos) << logRow;
}

// Every case starts from the same stored account and states three results: the code, which servers
// were contacted, and what is stored afterwards. A refused setting must not damage the account
// that worked before.
TEST_F(ShopMail, SettingCasesFromAStoredAccount) {
    struct Case {
        const char* name;
        Json body;
        bool refuseSmtp;
        int64_t code;
        bool smtpTried, imapTried;
        mailservice::EmailSetter after;  // the stored settings afterwards
    };
    auto stored = Complete("Old#Pass0");
    // The outcome when SMTP accepts the new password but IMAP does not: the sending half is saved
    // with that password, and the IMAP host and port are emptied. The request still reports 3505.
    auto smtpOnly = Complete("Wrong#Imap");
    smtpOnly.IMAPHost.clear();
    smtpOnly.IMAPPort = 0;
    // Members left out of the body come from the stored account. Changing a host or the username
    // requires the password in the same request, so a stored password is not sent to a server it
    // was not saved for. Hosts are checked before connecting, so all the 2002 cases reach neither
    // server.
    std::vector<Case> cases = {
        {"only the password: the stored servers", {{"password", kPass}}, false, 0, true, true, Complete()},
        {"SMTP refused", {{"password", kPass}}, true, 3505, true, false, stored},
        {"IMAP login refused", {{"password", "Wrong#Imap"}}, false, 3505, true, true, smtpOnly},
        {"a new host without the password",
         {{"smtp_host", "mx.other.test"}},
         false,
         2002,
         false,
         false,
         stored},
        {"a new username without the password",
         {{"username", "x@other.test"}},
         false,
         2002,
         false,
         false,
         stored},
        {"a host that resolves to loopback",
         {{"smtp_host", "inside.test"}, {"password", kPass}},
         false,
         2002,
         false,
         false,
         stored},
        {"an address literal on loopback",
         {{"imap_host", "127.0.0.1"}, {"password", kPass}},
         false,
         2002,
         false,
         false,
         stored},
        {"a name that does not resolve",
         {{"imap_host", "nowhere.test"}, {"password", kPass}},
         false,
         2002,
         false,
         false,
         stored},
    };
    for (const auto& c : cases) {
        // Earlier cases may have changed the account, so it is written again before each one.
        Store(101, stored);
        smtp_->Refuse(c.refuseSmtp);
        // Accepted counts connections, not logins, so an unchanged number shows that the server
        // was not contacted at all.
        int smtpBefore = smtp_->Accepted(), imapBefore = imap_->Accepted();
        // Remembers where the log stands, so that only this case's output is searched below.
        size_t logFrom = capture_.Text().size();
        Json r = Admin("/admin/email/setting", c.body);
        EXPECT_EQ(r["code"], c.code) << c.name << ": " << r.dump();
        EXPECT_EQ(smtp_->Accepted() > smtpBefore, c.smtpTried) << c.name;
        EXPECT_EQ(imap_->Accepted() > imapBefore, c.imapTried) << c.name;
        EXPECT_TRUE(Same(Stored(101), c.after)) << c.name << ": " << rec::ToJson(*Stored(101)).dump();
        std::string logs = capture_.Text().substr(logFrom);
        // Neither the sent nor the stored password may be logged, whichever way the case ended.
        for (const char* pw : {kPass, "Old#Pass0", "Wrong#Imap"})
            EXPECT_EQ(logs.find(pw), std::string::npos) << c.name;
        // 3505 reports a failing mail server. The log must say whether sending or fetching failed
        // and for which account; SMTP is tried first, so a refusal there is logged as a sending
        // error.
        if (c.code == 3505) {
            std::string want = std::string(c.refuseSmtp ? "发送邮件出错:" : "拉取邮件出错:");
            EXPECT_NE(logs.find(want), std::string::npos) << c.name << ": " << logs;
            EXPECT_NE(logs.find(std::string("邮箱号:") + kUser), std::string::npos) << c.name << ": " << logs;
        }
    }
    smtp_->Refuse(false);
    EXPECT_EQ(One("SELECT email_setter FROM mall_shops WHERE shop_id = 202"), "");
}

// The comma-separated list is stored unchanged and only for the caller's shop. A body without
// "emails" is refused with code 1.
TEST_F(ShopMail, BindStoresTheAddressesAsSent) {
    Json r = Admin("/admin/email/bind", {{"emails", "a@x.test,b@x.test"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(One("SELECT admin_emails FROM mall_shops WHERE shop_id = 101"), "a@x.test,b@x.test");
    EXPECT_EQ(One("SELECT admin_emails FROM mall_shops WHERE shop_id = 202"), "");
    EXPECT_EQ(Admin("/admin/email/bind", Json::object())["code"], 1);
}

// The endpoint writes a row with status 0 and queues a message; the worker sends the mail and
// records the outcome in that row. The message_id is the row's id and ties the two halves
// together.
TEST_F(ShopMail, SendQueuesAReplyThatTheWorkerDelivers) {
    Store(101, Complete());
    model::Context ctx = model::Context::Background();

    // No attachment: "null" in the row and in the message.
    Json r = Admin("/admin/email/send",
                   {{"recipient", "buyer@x.test"}, {"subject", "Re: order"}, {"content", "<p>ok</p>"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    auto bodies = testsupport::StreamBodies(prefix_, "send_email");
    ASSERT_EQ(bodies.size(), 1u);
    const Json& msg = bodies[0];
    EXPECT_EQ(msg["email_type"], "reply");
    EXPECT_TRUE(msg["attachment"].is_null()) << msg.dump();
    EXPECT_EQ(msg["shop_id"], 101);
    EXPECT_EQ(msg["receive_email"], "buyer@x.test");
    std::string id = std::to_string(msg["message_id"].get<uint64_t>());
    // CONCAT_WS skips NULL values, so the empty place between "0" and "1" proves that
    // failure_reason is an empty string; with NULL the end would read "|0|1". The attachment is
    // the text "null" for the same reason.
    EXPECT_EQ(One("SELECT CONCAT_WS('|', shop_id, user_id, subject, content, attachment, recipient, status, "
                  "failure_reason, create_time IS NOT NULL) FROM mall_email_reply_log WHERE id = " +
                  id),
              "101|1010|Re: order|<p>ok</p>|null|buyer@x.test|0||1");

    size_t before = smtp_->Mails().size();
    // Runs the worker function right here on the queued body, so its effect can be checked on the
    // next lines.
    worker::SendEmailWorker(ctx, msg.dump());
    ASSERT_EQ(smtp_->Mails().size(), before + 1);
    EXPECT_EQ(smtp_->Mails().back().rcpt, std::vector<std::string>{"buyer@x.test"});
    EXPECT_EQ(One("SELECT CONCAT(status, '|', failure_reason) FROM mall_email_reply_log WHERE id = " + id),
              "1|");

    // A refusing server: status 0 with the reason.
    smtp_->Refuse(true);
    // The same message is processed a second time, so the row has to go from status 1 back to 0
    // and not keep the earlier success.
    worker::SendEmailWorker(ctx, msg.dump());
    smtp_->Refuse(false);
    std::string failed =
        One("SELECT CONCAT(status, '|', failure_reason) FROM mall_email_reply_log WHERE id = " + id);
    // More than two characters means that some text follows "0|", so a reason was recorded. Its
    // wording is left open.
    EXPECT_TRUE(failed.starts_with("0|") && failed.size() > 2) << failed;

    // A file of the uploads folder goes out attached.
    testsupport::DropStream(prefix_, "send_email");
    std::string file = uploads_ + "/invoice.txt";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the request names it.
    std::ofstream(file) << "invoice bytes";
    r = Admin("/admin/email/send",
              {{"recipient", "buyer@x.test"}, {"subject", "s"}, {"content", "c"}, {"attachment", {file}}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    bodies = testsupport::StreamBodies(prefix_, "send_email");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["attachment"], Json::array({file}));
    id = std::to_string(bodies[0]["message_id"].get<uint64_t>());
    // Both sides are compared as parsed JSON, so spacing in the stored text does not matter.
    EXPECT_EQ(Json::parse(One("SELECT attachment FROM mall_email_reply_log WHERE id = " + id)),
              Json::array({file}));
    worker::SendEmailWorker(ctx, bodies[0].dump());
    EXPECT_EQ(PartBody(smtp_->Mails().back().data, "filename=\"invoice.txt\""), "invoice bytes");
    EXPECT_EQ(One("SELECT status FROM mall_email_reply_log WHERE id = " + id), "1");
}

TEST_F(ShopMail, SendRefusesFilesOutsideTheUploads) {
    fs::path link = fs::path(uploads_) / "passwd-link";
    // A link left by an interrupted run would make create_symlink throw, so it is removed first.
    fs::remove(link);
    fs::create_symlink("/etc/passwd", link);
    // Five ways to name a bad file: a relative path that climbs out, an absolute path, a link
    // inside the folder whose target lies outside, a climb that starts from the folder, and a file
    // that does not exist. The link shows that comparing the path's prefix is not enough.
    for (const std::string& path : {std::string("uploads/../etc/passwd"), std::string("/etc/passwd"),
                                    link.string(), uploads_ + "/../../x", uploads_ + "/missing.txt"}) {
        Json r = Admin(
            "/admin/email/send",
            {{"recipient", "buyer@x.test"}, {"subject", "s"}, {"content", "c"}, {"attachment", {path}}});
        EXPECT_EQ(r["code"], 2002) << path << ": " << r.dump();
    }
    fs::remove(link);
    // The refusal has to come before anything is written, so there is neither a log row nor a
    // queued message.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_email_reply_log"), "0");
    EXPECT_TRUE(testsupport::StreamBodies(prefix_, "send_email").empty());
    for (const char* missing : {"recipient", "subject", "content"}) {
        Json body = {{"recipient", "buyer@x.test"}, {"subject", "s"}, {"content", "c"}};
        body.erase(missing);
        EXPECT_EQ(Admin("/admin/email/send", body)["code"], 1) << missing;
    }
}

TEST_F(ShopMail, SendDrawsAnotherIdWhenTheDrawnOneIsTaken) {
    // The taken id belongs to the other shop, so a collision that overwrote the row would change
    // another tenant's data.
    db_->Exec(
        "INSERT INTO mall_email_reply_log (id, shop_id, subject, status) VALUES (4242, 202, 'keep', 1)");
    {
        std::lock_guard lk(gMu);
        // The taken id is drawn twice, so retrying once is not enough; the third draw, 4343, is
        // free.
        gDraws = {4242, 4242, 4343};
    }
    Json r = Admin("/admin/email/send", {{"recipient", "b@x.test"}, {"subject", "new"}, {"content", "c"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(
        One("SELECT CONCAT(shop_id, '|', subject, '|', status) FROM mall_email_reply_log WHERE id = 4242"),
        "202|keep|1");
    EXPECT_EQ(One("SELECT CONCAT(shop_id, '|', subject) FROM mall_email_reply_log WHERE id = 4343"),
              "101|new");
    // Only one message may be queued despite the repeated draws, and it must carry the id that was
    // finally stored.
    auto bodies = testsupport::StreamBodies(prefix_, "send_email");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["message_id"], 4343);
}

TEST_F(ShopMail, ListPagesTheShopsLogNewestFirst) {
    std::string sql;
    // Row i is created i minutes after midnight, so a30 is the newest and a1 the oldest.
    for (int i = 1; i <= 30; ++i)
        sql += "INSERT INTO mall_email_log (id, shop_id, subject, status, email_type, create_time) VALUES (" +
               std::to_string(i) + ", 101, 'a" + std::to_string(i) +
               "', 1, 0, '2026-12-01 00:00:00' + INTERVAL " + std::to_string(i) + " MINUTE);";
    // Shop 202's rows are a day later, so they would lead the first page and raise the total if
    // the shop filter were missing.
    for (int i = 31; i <= 33; ++i)
        sql += "INSERT INTO mall_email_log (id, shop_id, subject, create_time) VALUES (" + std::to_string(i) +
               ", 202, 'b', '2026-12-02 00:00:00');";
    db_->Exec(sql);

    // With 30 rows newest first, page 3 of 10 skips a30 to a11 and returns a10 down to a1.
    Json r = Admin("/admin/email/list", {{"page_no", 3}, {"limit", 10}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["total"], 30);
    std::vector<std::string> subjects;
    for (const auto& row : r["data"]["list"]) subjects.push_back(row["subject"]);
    std::vector<std::string> want;
    for (int i = 10; i >= 1; --i) want.push_back("a" + std::to_string(i));
    EXPECT_EQ(subjects, want);
    EXPECT_TRUE(r["data"]["list"][0].contains("author_email"));

    // A valid page past the last row gives 2201, while arguments out of range or missing give 1. A
    // limit of 101 is refused, and the call after the loop shows that 100 is still accepted.
    struct Case {
        Json body;
        int64_t code;
    } cases[] = {
        {{{"page_no", 4}, {"limit", 10}}, 2201},
        {{{"page_no", 1}, {"limit", 101}}, 1},
        {{{"page_no", 0}, {"limit", 10}}, 1},
        {{{"limit", 10}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Admin("/admin/email/list", c.body)["code"], c.code) << c.body.dump();

    r = Admin("/admin/email/list", {{"page_no", 1}, {"limit", 100}}, 2020, 202);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["total"], 3);
    for (const auto& row : r["data"]["list"]) EXPECT_EQ(row["shop_id"], 202);
}

TEST_F(ShopMail, PullReadsTheConfiguredInbox) {
    // The shop has no mail settings yet, so the pull must fail with 3505 without opening a
    // connection.
    int before = imap_->Accepted();
    Json r = Admin("/admin/email/pull", {{"n", 2}});
    EXPECT_EQ(r["code"], 3505) << r.dump();
    EXPECT_EQ(imap_->Accepted(), before);
    EXPECT_EQ(Admin("/admin/email/pull", {{"n", 0}})["code"], 1);

    Store(101, Complete());
    r = Admin("/admin/email/pull", {{"n", 2}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    ASSERT_EQ(r["data"]["list"].size(), 2u) << r.dump();
    // The inbox holds three mails and two are asked for, so the newest come first: 3, then 2. Mail
    // 1 is left out.
    EXPECT_EQ(r["data"]["list"][0]["subject"], "订单 3");
    EXPECT_EQ(r["data"]["list"][1]["subject"], "订单 2");
    EXPECT_EQ(r["data"]["list"][0]["from"], "s3@example.com");
    EXPECT_EQ(r.dump().find(kPass), std::string::npos);

    // Another tenant's settings are not the caller's.
    EXPECT_EQ(Admin("/admin/email/pull", {{"n", 1}}, 2020, 202)["code"], 3505);

    Store(101, Complete("Wrong#Pass"));
    r = Admin("/admin/email/pull", {{"n", 1}});
    // A failed login is reported with code 1 and a message that mentions imap, but the reply must
    // not repeat the password.
    EXPECT_EQ(r["code"], 1) << r.dump();
    EXPECT_NE(r["message"].get<std::string>().find("imap"), std::string::npos) << r.dump();
    EXPECT_EQ(r.dump().find("Wrong#Pass"), std::string::npos);

    // A stored server that now resolves to loopback is not reached.
    {
        // The lock sits in a block of its own because Resolve takes the same mutex while the
        // request is served; holding it across the call would block that request.
        std::lock_guard lk(gMu);
        gAnswers["localhost"] = {"127.0.0.1"};
    }
    // The address is checked again at each pull, not only when the settings are saved. The
    // unchanged connection count shows that the check comes before connecting.
    before = imap_->Accepted();
    EXPECT_EQ(Admin("/admin/email/pull", {{"n", 1}})["code"], 2002);
    EXPECT_EQ(imap_->Accepted(), before);
}

}  // namespace
}  // namespace shopmail_shopmail_test
