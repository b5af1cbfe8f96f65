// The contact form (logged, then mailed at once to the shop's own mailbox), system mail through
// the mail queue, and guest tokens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "app/service/mall/email.h"
#include "tests/memberlists/lists_env.h"
#include "xerror/xerror.h"

namespace liststest {
namespace {

namespace fs = std::filesystem;

// The visitor's address differs from the shop's mailbox, so a test can tell which of the two
// reached the mail.
Json Contact(const Json& files) {
    return {{"subject", "Hello shop"},
            {"content", "<p>Where is my parcel?</p>"},
            {"auth_title", "Ms Lee"},
            {"author_email", "lee@x.test"},
            {"files", files}};
}

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the request that names the file.
    std::ofstream(p) << text;
}

TEST_F(Lists, ContactMailRefusesFilesOutsideUploads) {
    MailSettings(true);
    fs::path uploads = Uploads();
    fs::path outside = uploads.parent_path().parent_path() / "secret.txt";
    WriteFile(outside, "secret");
    fs::path link = uploads / "link.txt";
    // Creating a symlink fails when the name exists, so one left by an earlier run is removed
    // first; removing a missing file is no error.
    fs::remove(link);
    fs::create_symlink(outside, link);
    WriteFile(uploads / "ok.txt", "fine");

    // Covers a relative path, a file outside, a link inside that leads outside, a missing file, a
    // path with a parent step and the folder itself. Each is sent after a good file, so one bad
    // entry must refuse the whole request.
    for (const std::string& file :
         {std::string("uploads/../x"), outside.string(), link.string(), (uploads / "missing.txt").string(),
          (uploads / ".." / "secret.txt").string(), uploads.string()}) {
        Json r = Mall("/mall/email/send", Contact({(uploads / "ok.txt").string(), file}), TokenOf(1));
        EXPECT_EQ(r["code"], 2002) << file << ": " << r.dump();
    }
    // Files whose list does not fit the log's attachment column (255 characters).
    const std::vector<std::string> many(256 / (uploads / "ok.txt").string().size() + 1, (uploads / "ok.txt").string());
    // The list repeats the good path until the paths alone pass 255 characters: a path of 60 gives
    // 256 / 60 + 1 = 5 copies, or 300 characters.
    Json r = Mall("/mall/email/send", Contact(many), TokenOf(1));
    EXPECT_EQ(r["code"], 2002) << r.dump();
    // Bad files answer 2002 too, so the message is what shows that the length was refused.
    EXPECT_NE(r["message"].get<std::string>().find("The files field"), std::string::npos) << r.dump();
    // Refusal comes before any effect: no log row is written and the fake receives no command.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_email_log"), "0");
    EXPECT_TRUE(smtp_->Commands().empty());
    fs::remove(link);
    // This file lies outside the folder that the suite removes at its end, so the test deletes it
    // itself.
    fs::remove(outside);
}

TEST_F(Lists, ContactMailIsLoggedThenSent) {
    fs::path file = fs::path(Uploads()) / "2026" / "invoice.txt";
    WriteFile(file, "invoice body");
    std::string alice = TokenOf(1);

    // No mail settings: the row stays, the reply is 3505.
    MailSettings(false);
    EXPECT_EQ(Mall("/mall/email/send", Contact(Json::array()), alice)["code"], 3505);
    EXPECT_EQ(One("SELECT CONCAT_WS('|', shop_id, author_title, email_type, status) FROM mall_email_log"),
              "1|Ms Lee|0|0");

    MailSettings(true);
    Json r = Mall("/mall/email/send", Contact({file.string()}), alice);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // Stops the test when no mail arrives, since at(0) on an empty list would throw.
    ASSERT_TRUE(smtp_->WaitMails(1, 10000));
    auto mail = smtp_->Mails().at(0);
    EXPECT_EQ(mail.from, "shop@one.test");
    // The shop's mailbox is both sender and recipient.
    EXPECT_EQ(mail.rcpt, (std::vector<std::string>{"shop@one.test"}));
    EXPECT_TRUE(mail.tls);
    EXPECT_NE(mail.data.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(mail.data.find("invoice.txt"), std::string::npos);
    EXPECT_NE(mail.data.find("Hello shop"), std::string::npos);
    EXPECT_EQ(mail.data.find("lee@x.test"), std::string::npos);  // the sender stays in the log
    auto ids = Column("SELECT id FROM mall_email_log ORDER BY id");
    ASSERT_EQ(ids.size(), 2u);
    // The ids are compared as numbers, because as text "10" would sort before "9".
    EXPECT_LT(std::stoull(ids[0]), std::stoull(ids[1]));  // the table's own ids
    Json attachment = Json::parse(One("SELECT attachment FROM mall_email_log WHERE id = " + ids[1]));
    EXPECT_EQ(attachment, Json::array({file.string()}));
    // CONCAT_WS skips NULL values, so the closing bar also shows that the failure reason is an
    // empty text and not NULL.
    EXPECT_EQ(
        One("SELECT CONCAT_WS('|', author_email, subject, status, failure_reason) FROM mall_email_log WHERE "
            "id = " +
            ids[1]),
        "lee@x.test|Hello shop|1|");

    // A refusing server: the row records the reason and the reply is the failure.
    smtp_->Refuse(true);
    Json refused = Mall("/mall/email/send", Contact(Json::array()), alice);
    EXPECT_EQ(refused["code"], 1) << refused.dump();
    // The first row, logged without mail settings, has status 0 as well, so the newest one is
    // picked.
    std::string reason =
        One("SELECT failure_reason FROM mall_email_log WHERE status = 0 ORDER BY id DESC LIMIT 1");
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(refused["message"].get<std::string>(), "");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_email_log"), "3");
}

TEST_F(Lists, ContactMailRefusesBannedMembers) {
    // With working settings in place, the refusals below cannot come from missing ones.
    MailSettings(true);
    Ban(2, 1);
    EXPECT_EQ(Mall("/mall/email/send", Contact(Json::array()), TokenOf(2))["code"], 7008);
    EXPECT_EQ(Mall("/mall/email/send", Contact(Json::array()), "")["code"], 61);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_email_log"), "0");
}

TEST_F(Lists, SystemMailIsQueuedUnderItsLogRow) {
    model::Context ctx = model::Context::Background();
    // Called directly, not over HTTP, and without MailSettings: the test looks only at the log row
    // and the queued message.
    service::mall::EmailMessage().SendSystemEmail(ctx, 1, "New order", "<p>Order 42</p>");
    std::string id = One("SELECT id FROM mall_email_log");
    EXPECT_EQ(One("SELECT CONCAT_WS('|', shop_id, subject, email_type) FROM mall_email_log"),
              "1|New order|1");
    auto queued = Stream("send_email");
    ASSERT_EQ(queued.size(), 1u);
    // The message carries the id of its log row, which ties the two together.
    EXPECT_EQ(queued[0]["message_id"].get<uint64_t>(), std::stoull(id));
    EXPECT_EQ(queued[0]["email_type"], "send");
    EXPECT_EQ(queued[0]["shop_id"], 1);
    EXPECT_EQ(queued[0]["subject"], "New order");
    EXPECT_EQ(queued[0]["content"], "<p>Order 42</p>");
    // The recipient is the admin_emails value that SetUp gave shop 1.
    EXPECT_EQ(queued[0]["receive_email"], "boss@one.test");

    // Shop 999 does not exist. The call must throw without leaving a log row or a message, so both
    // counts stay at 1.
    EXPECT_THROW(service::mall::EmailMessage().SendSystemEmail(ctx, 999, "x", "y"), std::exception);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_email_log"), "1");
    EXPECT_EQ(Stream("send_email").size(), 1u);
}

TEST_F(Lists, GuestIdsAreDistinctAcrossThreads) {
    constexpr int kThreads = 8, kPerThread = 1250;
    std::mutex mu;
    std::set<int64_t> ids;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    std::string key = jwt::SignKey(jwt::kMallSign);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the other
        // captures are references that stay alive until the joins below.
        threads.emplace_back([&, t] {
            model::Context ctx = model::Context::Background();
            std::string zone = "z" + std::to_string(t);
            for (int i = 0; i < kPerThread; ++i) {
                std::string token = service::mall::Guest().Login(ctx, "fr-FR", zone);
                auto claims = jwt::ParseToken(token, key);
                // Login and parsing run outside the lock so that the threads really overlap there;
                // only the shared set and list are guarded.
                std::lock_guard lock(mu);
                if (claims["lang"] != "fr-FR" || claims["zone"] != zone) failures.push_back(claims.dump());
                ids.insert(claims["id"].get<int64_t>());
            }
        });
    }
    for (auto& th : threads) th.join();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // A set drops duplicates, so 8 * 1250 = 10000 entries mean that no id was given twice.
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_members"), "3");  // guests get no row
}

}  // namespace
}  // namespace liststest
