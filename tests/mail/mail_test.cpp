/*
 * Exercises outgoing and incoming shop mail against SMTP and IMAP fakes on the loopback, with a
 * scratch database and a config file written for the suite. The fixture builds the database, the
 * folder tree, the config and the services once; each test then starts its own fake, sends or
 * pulls through the real service code, and compares what the fake recorded with what came back or
 * was stored. Shop tests take the longer path: AddShop stores the server settings in a row, the
 * address check resolves the host, and the routing leads the approved address to the fake. Config,
 * routing and working directory are shared by the process, so a test that changes one has to put
 * it back or set it anew.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/logic/admin/email/email.h"
#include "app/logic/mall/email/email.h"
#include "app/model/context.h"
#include "app/service/admin/email.h"
#include "app/service/admin/shop.h"
#include "app/service/kfkservice/kfkservice.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "boot/worker/worker.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/mail_fakes.h"
#include "tests/support/schema.h"
#include "utility/base64.h"
#include "utility/httpclient/httpclient.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace mail_mail_test {
namespace {

namespace fs = std::filesystem;
using mailservice::Message;
using testsupport::FakeImap;
using testsupport::FakeSmtp;

class MailTest : public ::testing::Test {
protected:
    // The steps depend on one another: Configure puts the database name and root_ into the config,
    // so both must exist before it runs.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        root_ = "/tmp/" + testsupport::UniqueName("tarvo_mail_");
        fs::create_directories(root_ + "/public/uploads");
        Configure(true);
        internal::RegisterServices();
        // The worker checks a shop's mail server before it connects: "localhost" resolves to a
        // public address, which the routing moves on to the loopback fakes.
        service::admin::RegisterEmail(std::make_shared<logic::admin::sEmail>([](const std::string& host) {
            // The resolver knows two names: one gives a public address and passes the check, the
            // other gives a private one and fails it. Any other host resolves to no address at
            // all.
            if (host == "localhost") return std::vector<std::string>{kPublicIp};
            if (host == "inside.test") return std::vector<std::string>{"10.0.0.7"};
            return std::vector<std::string>{};
        }));
    }
    static void TearDownTestSuite() {
        // The routing belongs to the process, not to this suite, so it is cleared for whatever
        // runs next.
        httpclient::SetRouting({});
        delete db_;
        fs::remove_all(root_);
        fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    // With or without the test CA as the trusted one.
    static void Configure(bool trustTestCa) {
        std::string extra = "mail:\n  caFile: \"" + (trustTestCa ? testsupport::Pki().caFile : std::string()) + "\"\n";
        // Each call writes a fresh config folder, so the previous one is deleted first; on the
        // first call there is none yet.
        if (!cfgPath_.empty()) fs::remove_all(fs::path(cfgPath_).parent_path());
        cfgPath_ = testsupport::WriteTestConfig(db_->Name(), testsupport::UniqueName("mail:"), extra);
        // The server root is ours: attachments must lie under <root>/public/uploads.
        std::string text;
        {
            // The inner block closes the input stream before the same path is reopened for writing
            // with truncation.
            std::ifstream in(cfgPath_);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        // Replaces the text from the key up to, but not including, its line break, so the lines
        // around it and its indentation stay as they were. The written config must contain this
        // key: with p at npos, replace throws std::out_of_range.
        size_t p = text.find("serverRoot:");
        size_t e = text.find('\n', p);
        text.replace(p, e - p, "serverRoot: \"" + root_ + "/public\"");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before Reload runs.
        std::ofstream(cfgPath_, std::ios::trunc) << text;
        db::DB().Reload();
    }
    static constexpr const char* kPublicIp = "93.184.216.41";
    // A shop whose SMTP server is `host` on port 2525, which only the routing of the checked
    // address leads to the fake on smtpPort.
    static int64_t AddShop(int smtpPort, const std::string& host = "localhost") {
        // The counter lives as long as the process and the rows are not deleted between tests, so
        // ids run on from 101 without clashing.
        static int64_t next = 100;
        int64_t id = ++next;
        httpclient::SetRouting(
            {{std::string(kPublicIp) + ":2525:127.0.0.1:" + std::to_string(smtpPort)}, ""});
        std::string setter =
            R"({"smtp_host":")" + host + R"(","smtp_port":2525)" +
            R"(,"imap_host":"127.0.0.1","imap_port":993,"username":"shop@example.com","password":"s3cret"})";
        // The JSON goes into the SQL text between single quotes as it is, so host must not contain
        // one.
        db_->Exec("INSERT INTO mall_shops (shop_id, user_id, title, email_setter) VALUES (" +
                  std::to_string(id) + ", 1, 'shop', '" + setter + "')");
        return id;
    }
    static std::string Row(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        if (rows.empty()) return "<none>";
        std::string out;
        for (const auto& c : rows[0]) out += (out.empty() ? "" : "|") + c.value_or("NULL");
        return out;
    }
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string root_;
    static inline std::string cfgPath_;
};

// Fills the three fields the tests vary; the recipient list has exactly one entry and the rest
// keeps its defaults.
Message Mail(std::string to, std::string subject, std::string body) {
    Message m;
    m.To = {std::move(to)};
    m.Subject = std::move(subject);
    m.Body = std::move(body);
    return m;
}

// The decoded base64 body of the first MIME part whose headers contain `marker`.
std::string PartBody(const std::string& mail, const std::string& marker) {
    // The search starts at the marker, so the first blank line after it ends the headers of that
    // same part, whatever order they are in.
    size_t h = mail.find(marker);
    if (h == std::string::npos) return "<no part>";
    // The 4 skips the two line breaks that end the headers. The body then runs to the next
    // boundary, or to the end of the mail; base64 has no '-', so "\r\n--" cannot occur inside it.
    size_t start = mail.find("\r\n\r\n", h) + 4;
    size_t end = mail.find("\r\n--", start);
    std::string b64 = mail.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string clean;
    // Base64 in a mail is broken into lines, so the breaks are taken out before decoding.
    for (char c : b64)
        if (c != '\r' && c != '\n') clean += c;
    return utility::Base64Decode(clean).value_or("<bad base64>");
}

// One send covers the session, the headers and both MIME parts, since the fake keeps the login,
// the envelope and the raw data of each mail it accepts.
TEST_F(MailTest, StartTlsSessionAuthenticatesOnlyAfterTheUpgrade) {
    FakeSmtp smtp(FakeSmtp::Mode::StartTls);
    std::string file = root_ + "/public/uploads/report.txt";
    std::ofstream(file) << "attached bytes";
    // The subject carries a line break followed by what would be a Bcc header. The CR and the LF
    // each become a space, which is why the expected text below has two spaces before "Bcc:".
    Message m = Mail("buyer@example.com", "Grüße\r\nBcc: evil@example.com", "<p>Hello</p>");
    m.Attachment = {file};
    mailservice::NewSMTPService("127.0.0.1", smtp.Port(), "shop@example.com", "s3cret").SendHTML(m);

    auto mails = smtp.Mails();
    // An assertion rather than an expectation, because mails[0] is read right after it.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].user, "shop@example.com");
    EXPECT_EQ(mails[0].pass, "s3cret");
    EXPECT_EQ(mails[0].from, "shop@example.com");
    EXPECT_EQ(mails[0].rcpt, std::vector<std::string>{"buyer@example.com"});
    const std::string& data = mails[0].data;
    EXPECT_NE(data.find("From: shop@example.com\r\n"), std::string::npos);
    EXPECT_NE(data.find("To: buyer@example.com\r\n"), std::string::npos);
    // The subject is one encoded header; its line break did not make a header of its own.
    EXPECT_EQ(data.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(data.find("Subject: =?UTF-8?B?" + utility::Base64Encode("Grüße  Bcc: evil@example.com") + "?="),
              std::string::npos);
    EXPECT_EQ(PartBody(data, "Content-Type: text/html; charset=UTF-8"), "<p>Hello</p>");
    EXPECT_EQ(PartBody(data, "filename=\"report.txt\""), "attached bytes");

    // STARTTLS came before AUTH.
    auto cmds = smtp.Commands();
    // Both positions start at the size of the list, meaning not found, and keep the first match.
    // Commands such as EHLO, STARTTLS, EHLO, AUTH give 1 < 3; without STARTTLS tlsAt stays at the
    // size and the check fails.
    size_t tlsAt = cmds.size(), authAt = cmds.size();
    for (size_t i = 0; i < cmds.size(); ++i) {
        if (cmds[i] == "STARTTLS" && tlsAt == cmds.size()) tlsAt = i;
        if (cmds[i].starts_with("AUTH") && authAt == cmds.size()) authAt = i;
    }
    EXPECT_LT(tlsAt, authAt);
}

TEST_F(MailTest, ImplicitTlsOnPort465) {
    FakeSmtp smtp(FakeSmtp::Mode::ImplicitTls, 465);
    // Ports below 1024 often need extra rights and another process may hold this one, so the test
    // is skipped instead of failed when the fake could not bind.
    if (!smtp.Listening()) GTEST_SKIP() << "port 465 cannot be bound here";
    mailservice::NewSMTPService("127.0.0.1", 465, "shop@example.com", "s3cret").SendHTML(Mail("a@example.com", "Hi", "x"));
    auto mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
    // Here TLS starts with the connection itself, so there is nothing to upgrade and the command
    // must not appear.
    for (const auto& c : smtp.Commands()) EXPECT_NE(c, "STARTTLS");
}

TEST_F(MailTest, RefusesUnsafeSessions) {
    // A server that does not offer STARTTLS never sees the password.
    {
        FakeSmtp plain(FakeSmtp::Mode::PlainOnly);
        EXPECT_THROW(mailservice::NewSMTPService("127.0.0.1", plain.Port(), "u@example.com", "pw")
                         .SendHTML(Mail("a@example.com", "s", "b")),
                     std::runtime_error);
        // The exception alone would not show when the send stopped; the command list proves that
        // it stopped before any AUTH.
        for (const auto& c : plain.Commands()) EXPECT_FALSE(c.starts_with("AUTH")) << c;
        EXPECT_TRUE(plain.Mails().empty());
    }
    // A host from the settings cannot reshape the server address.
    EXPECT_THROW(mailservice::NewSMTPService("evil.example/x?@127.0.0.1", 587, "u@example.com", "pw")
                     .SendHTML(Mail("a@example.com", "s", "b")),
                 std::runtime_error);
    // A certificate that no trusted CA signed fails the send.
    Configure(false);
    {
        // The fake's certificate comes from the test CA, which the config no longer names, so the
        // session has to end at the handshake, before the login.
        FakeSmtp smtp(FakeSmtp::Mode::StartTls);
        EXPECT_THROW(mailservice::NewSMTPService("127.0.0.1", smtp.Port(), "u@example.com", "pw")
                         .SendHTML(Mail("a@example.com", "s", "b")),
                     std::runtime_error);
        for (const auto& c : smtp.Commands()) EXPECT_FALSE(c.starts_with("AUTH")) << c;
    }
    // Later tests share this config. The expectations above don't leave the test when they fail,
    // so this line is still reached and trust is restored.
    Configure(true);
}

TEST_F(MailTest, SendMailNeedsShopSettings) {
    entity::MallShops shop;
    // This route returns no addresses, so nothing is pinned and the send connects to the host
    // named in the settings.
    const mailservice::MailRoute unpinned = [](const std::string&, int64_t) { return std::vector<std::string>{}; };
    try {
        // The shop is a blank entity, so the call must throw. FAIL reports a send that went
        // through, and an exception of another type passes the handler and fails the test too.
        mailservice::SendMail(Mail("a@example.com", "s", "b"), shop, unpinned);
        FAIL() << "sent without settings";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e, xerror::EMAIL_SETTER_WRONG);
    }
    FakeSmtp smtp(FakeSmtp::Mode::StartTls);
    // No IMAP fields here: sending works from the SMTP half of the settings and the login.
    shop.EmailSetter = R"({"smtp_host":"127.0.0.1","smtp_port":)" + std::to_string(smtp.Port()) +
                       R"(,"username":"shop@example.com","password":"pw"})";
    mailservice::SendMail(Mail("a@example.com", "s", "<b>b</b>"), shop, unpinned);
    ASSERT_EQ(smtp.Mails().size(), 1u);
}

// Every mail through a shop's stored SMTP server (the contact form, the verification mails)
// passes the outside-address check on the address it connects to: a host that resolves inside is
// never reached, one that resolves outside is reached at the checked address.
TEST_F(MailTest, ShopMailIsSentOnlyToACheckedAddress) {
    FakeSmtp smtp(FakeSmtp::Mode::StartTls);
    model::Context ctx = model::Context::Background();
    // Both shops use the same fake port, so the second call leaves the routing of the first one
    // valid.
    const int64_t outside = AddShop(smtp.Port());
    const int64_t inside = AddShop(smtp.Port(), "inside.test");
    // Reads the shop back through the service, so the settings used are the stored ones and not a
    // hand-built entity.
    auto shopRow = [&](int64_t id) { return service::admin::Shop().GetFullShopInfoByShopId(ctx, id).MallShops; };
    // Runs a send that must fail and compares the error code alone, so the message may differ
    // between the two paths.
    auto expectRefused = [](const std::function<void()>& send, const char* what) {
        try {
            send();
            ADD_FAILURE() << what << ": sent to an inside address";
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e.Code(), xerror::REQUEST_PARAMETER_WRONG.Code()) << what;
        }
    };
    expectRefused([&] { service::admin::SendShopMail(Mail("a@example.com", "s", "b"), shopRow(inside)); },
                  "verification mail");
    expectRefused([&] { logic::mall::SendContactMail(ctx, inside, {"t", "a@example.com", "s", "c", {}}); },
                  "contact mail");
    // No mail arrived for either refused send, while the contact mail still left a log row with
    // status 0.
    EXPECT_TRUE(smtp.Mails().empty());
    EXPECT_TRUE(Row("SELECT status FROM mall_email_log WHERE shop_id = " + std::to_string(inside))
                    .starts_with("0"));

    // The same two calls for the other shop differ in nothing but the resolved address, and both
    // arrive.
    service::admin::SendShopMail(Mail("a@example.com", "s", "b"), shopRow(outside));
    logic::mall::SendContactMail(ctx, outside, {"t", "a@example.com", "s", "c", {}});
    EXPECT_EQ(smtp.Mails().size(), 2u);
}

TEST_F(MailTest, WorkerRecordsTheOutcomeInTheMailLog) {
    FakeSmtp smtp(FakeSmtp::Mode::StartTls);
    int64_t shop = AddShop(smtp.Port());
    std::string good = root_ + "/public/uploads/ok.txt";
    std::ofstream(good) << "ok";
    // This file sits beside public/, not in it. The path uploads/../../outside.txt climbs from
    // uploads to public to the root and so names a file that exists: the refusal is due to its
    // place, not to its absence.
    std::ofstream(root_ + "/outside.txt") << "secret";
    // One fake serves all cases, so mailsAfter is a running total: 1 after the first, still 1
    // after the two refused attachments, then 2 and 3. The last case sends its mail but leaves
    // both log rows as they were.
    struct Case {
        const char* name;
        const char* type;
        std::vector<std::string> attachment;
        std::string wantSend;   // mall_email_log status|failure_reason (prefix of it)
        std::string wantReply;  // mall_email_reply_log
        size_t mailsAfter;
    } cases[] = {
        {"sent", "send", {good}, "1|", "0|", 1},
        {"missing attachment", "send", {root_ + "/public/uploads/none.txt"}, "0|attachment not found", "0|", 1},
        {"outside uploads", "send", {root_ + "/public/uploads/../../outside.txt"}, "0|attachment is outside", "0|", 1},
        {"reply", "reply", {}, "0|", "1|", 2},
        {"no log type", "", {}, "0|", "0|", 3},
    };
    model::Context ctx = model::Context::Background();
    for (const auto& c : cases) {
        // Both tables get a row with the same id 7, so an outcome written to the wrong table shows
        // up in the checks.
        db_->Exec("DELETE FROM mall_email_log; DELETE FROM mall_email_reply_log;");
        db_->Exec("INSERT INTO mall_email_log (id, shop_id, status, failure_reason) VALUES (7, " + std::to_string(shop) +
                  ", 0, '')");
        db_->Exec("INSERT INTO mall_email_reply_log (id, shop_id, status, failure_reason) VALUES (7, " +
                  std::to_string(shop) + ", 0, '')");
        kfkservice::MessageEmail m;
        m.MessageID = 7;
        m.Type = c.type;
        m.ShopID = shop;
        m.Subject = "Order";
        m.Content = "<p>Thanks</p>";
        m.ReceiveEmail = "buyer@example.com";
        m.Attachment = c.attachment;
        // The message is handed over as JSON text, the form in which the worker takes it.
        worker::SendEmailWorker(ctx, rec::ToJson(m).dump());
        EXPECT_TRUE(Row("SELECT status, failure_reason FROM mall_email_log WHERE id = 7").starts_with(c.wantSend))
            << c.name << ": " << Row("SELECT status, failure_reason FROM mall_email_log WHERE id = 7");
        EXPECT_TRUE(Row("SELECT status, failure_reason FROM mall_email_reply_log WHERE id = 7").starts_with(c.wantReply))
            << c.name;
        EXPECT_EQ(smtp.Mails().size(), c.mailsAfter) << c.name;
    }
    // The file outside the uploads folder never went out.
    for (const auto& mail : smtp.Mails())
        EXPECT_EQ(mail.data.find(utility::Base64Encode("secret")), std::string::npos);

    // A stored server that resolves to a private address is not reached.
    int64_t inside = AddShop(smtp.Port(), "inside.test");
    // The status is set to 1 beforehand, so the 0 found afterwards can only have come from the
    // worker recording the failure.
    db_->Exec("UPDATE mall_email_reply_log SET status = 1 WHERE id = 7");
    kfkservice::MessageEmail m;
    m.MessageID = 7;
    m.Type = "reply";
    m.ShopID = inside;
    m.ReceiveEmail = "buyer@example.com";
    worker::SendEmailWorker(ctx, rec::ToJson(m).dump());
    EXPECT_TRUE(
        Row("SELECT status, failure_reason FROM mall_email_reply_log WHERE id = 7").starts_with("0|"));
    EXPECT_EQ(smtp.Mails().size(), 3u);

    // A shop without settings and a body that does not decode: logged, nothing sent, no throw.
    worker::SendEmailWorker(ctx, R"({"message_id":7,"email_type":"send","shop_id":999999})");
    worker::SendEmailWorker(ctx, "not json");
    EXPECT_EQ(smtp.Mails().size(), 3u);
}

std::string SimpleMail(int i) {
    return "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
           "@example.com>\r\nTo: shop@example.com\r\nSubject: mail " + std::to_string(i) +
           "\r\nDate: Mon, 14 Dec 2026 10:0" + std::to_string(i) +
           ":00 +0800\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody " + std::to_string(i) +
           "\r\n";
}

// Pulled bodies arrive as base64, so they are decoded before they are compared.
std::string Decoded(const Message& m) { return utility::Base64Decode(m.Body).value_or("<bad>"); }

TEST_F(MailTest, PullFetchesAtMostNNewestFirst) {
    std::vector<std::string> five;
    // The order of this list is the mailbox order, so mail 5 is message number 5 and the newest.
    for (int i = 1; i <= 5; ++i) five.push_back(SimpleMail(i));
    FakeImap imap("shop@example.com", "pw", five);
    auto svc = mailservice::NewIMAPService("127.0.0.1", imap.Port(), "shop@example.com", "pw");

    auto one = svc.Pull(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Subject, "mail 5");
    EXPECT_EQ(one[0].From, "s5@example.com");
    EXPECT_EQ(one[0].To, std::vector<std::string>{"shop@example.com"});
    EXPECT_EQ(Decoded(one[0]), "body 5\r\n");
    // A mail without attachments has one blank entry here, not an empty list.
    EXPECT_EQ(one[0].Attachment, std::vector<std::string>{""});
    // The offset is printed twice, the second time in place of a zone name; a date with +0000 ends
    // in "+0000 UTC" instead, as the next test shows.
    EXPECT_EQ(one[0].Date, "2026-12-14 10:05:00 +0800 +0800");
    // The limit applies to the fetching itself: message 5 was read and the other four were left
    // alone.
    EXPECT_EQ(imap.Fetched(), std::vector<int>{5});

    auto two = svc.Pull(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Subject, "mail 5");
    EXPECT_EQ(two[1].Subject, "mail 4");

    // Three mails and a limit of 10: the limit may exceed the mailbox, and a limit of 0 gives an
    // empty result.
    FakeImap small("shop@example.com", "pw", {SimpleMail(1), SimpleMail(2), SimpleMail(3)});
    auto all = mailservice::NewIMAPService("127.0.0.1", small.Port(), "shop@example.com", "pw").Pull(10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].Subject, "mail 3");
    EXPECT_EQ(all[2].Subject, "mail 1");
    EXPECT_TRUE(mailservice::NewIMAPService("127.0.0.1", small.Port(), "shop@example.com", "pw").Pull(0).empty());

    EXPECT_THROW(mailservice::NewIMAPService("127.0.0.1", small.Port(), "shop@example.com", "wrong").Pull(1),
                 std::runtime_error);
}

TEST_F(MailTest, PullDecodesPartsAndCharsets) {
    // "订单" and "您好，世界" in GBK.
    const std::string gbkSubject = "\xB6\xA9\xB5\xA5";
    // Five characters of two bytes each, the wide comma included; the pulled text is compared in
    // UTF-8 below.
    const std::string gbkBody = "\xC4\xFA\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";
    std::string multipart =
        "From: a@example.com\r\nTo: shop@example.com, other@example.com\r\nSubject: =?GBK?B?" +
        utility::Base64Encode(gbkSubject) +
        "?=\r\nDate: Tue, 15 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/html; charset=GBK\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        utility::Base64Encode(gbkBody) +
        "\r\n--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
        "filename=\"invoice.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        utility::Base64Encode("%PDF") + "\r\n--b1--\r\n";
    // This subject has the form of a path, which must not steer where the copy of the mail is
    // written. The mail also lacks MIME headers, so it is read as one plain part.
    std::string traversal = "From: b@example.com\r\nTo: shop@example.com\r\nSubject: ../../escape/x\r\n"
                            "Date: Tue, 15 Dec 2026 09:00:00 +0000\r\n\r\nkept\r\n";
    FakeImap imap("u", "p", {multipart, traversal});

    // The copies of inline parts go to INBOX/ under the working directory.
    std::string work = root_ + "/work";
    fs::create_directories(work + "/INBOX");
    std::string before = fs::current_path();
    ASSERT_EQ(chdir(work.c_str()), 0);
    std::vector<Message> got;
    // The working directory is process-wide, so it is put back on both ways out before anything
    // else can fail and leave later tests in the wrong folder.
    try {
        got = mailservice::NewIMAPService("127.0.0.1", imap.Port(), "u", "p").Pull(5);
    } catch (...) {
        ASSERT_EQ(chdir(before.c_str()), 0);
        throw;
    }
    ASSERT_EQ(chdir(before.c_str()), 0);

    // Two mails make three messages, because each part becomes a message of its own: one from the
    // plain mail, two from the multipart one.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Subject, "../../escape/x");
    EXPECT_EQ(Decoded(got[0]), "kept\r\n");
    EXPECT_EQ(got[0].Date, "2026-12-15 09:00:00 +0000 UTC");
    // Parts of one mail in reverse order: the attachment first, then the body.
    EXPECT_EQ(got[1].Subject, "订单");
    EXPECT_EQ(got[1].Attachment, std::vector<std::string>{"invoice.pdf"});
    // An attachment comes back as its file name alone, without its bytes.
    EXPECT_TRUE(got[1].Body.empty());
    EXPECT_EQ(got[2].Subject, "订单");
    EXPECT_EQ(Decoded(got[2]), "您好，世界");
    EXPECT_EQ(got[2].To, (std::vector<std::string>{"shop@example.com", "other@example.com"}));

    // Every copy stayed inside INBOX/.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(work + "/INBOX")) files.push_back(e.path().filename().string());
    // One copy for the plain body and one for the HTML body; the PDF attachment gets none.
    EXPECT_EQ(files.size(), 2u);
    // From work/INBOX the path ../../escape/x would end in escape/x under the root, so that folder
    // must not exist.
    EXPECT_FALSE(fs::exists(root_ + "/escape"));
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(work)) entries += e.path().filename() == "INBOX" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace mail_mail_test
