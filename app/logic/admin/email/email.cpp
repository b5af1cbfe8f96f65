/*
 * Sets up a shop's mailbox, reads mail from it and queues outgoing replies. Setting merges the
 * input into the stored account, tries SMTP and then IMAP with real traffic, and saves after each
 * success. Send writes a reply log row first and then queues a job carrying that row's id, which
 * ties the two together. Both kinds of connection get their addresses from Route.
 */
#include "app/logic/admin/email/email.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/dao/mall_email_log.h"
#include "app/dao/mall_email_reply_log.h"
#include "app/service/admin/shop.h"
#include "app/service/job/job.h"
#include "app/service/kfkservice/kfkservice.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/guid.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

constexpr const char* kTestSubject = "tArvo商城:邮件服务设置成功";
constexpr const char* kTestBody = "您已成功设置邮件服务,感谢您的使用!";
// Draws of a reply log id before giving up on finding a free one.
constexpr int kIdDraws = 5;
// The error number MySQL gives when an insert meets an existing key; Send compares it with the
// number of the failure it caught.
constexpr unsigned kDuplicateEntry = 1062;

// Keeps the code of REQUEST_PARAMETER_WRONG, so callers that test the code see the usual error,
// and adds the reason to the text.
[[noreturn]] void RefuseSetting(const std::string& why) {
    throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(), "REQUEST_PARAMETER_WRONG::" + why);
}

// The settings as stored: the password sealed.
void SaveSetter(model::Context& ctx, int64_t shopId, const mailservice::EmailSetter& s) {
    std::string sealed = mailservice::SealEmailSetter(rec::ToJson(s).dump());
    service::admin::Shop().Update(ctx, shopId, db::Data{{"email_setter", sealed}});
}

}  // namespace

// An empty drawId falls back to NewUuid32, so Send can call drawId_ without testing it.
sEmail::sEmail(stringutil::AddressResolver resolve, std::function<uint32_t()> drawId)
    : resolve_(std::move(resolve)), drawId_(drawId ? std::move(drawId) : utility::NewUuid32) {}

// The single way from a host name to what ConnectTo takes, so SMTP and IMAP share one resolver and
// one check.
std::vector<std::string> sEmail::Route(const std::string& host, int64_t port) {
    return mailservice::PinMailHost(host, port, resolve_);
}

void sEmail::Setting(model::Context& ctx, int64_t shopId, const mailservice::EmailSetter& in) {
    dao::Shop shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId);
    mailservice::EmailSetter s = shop.EmailSetter.value_or(mailservice::EmailSetter{});

    // The stored password goes only to the servers and account it was given for.
    bool moved = (!in.SMTPHost.empty() && in.SMTPHost != s.SMTPHost) ||
                 (!in.IMAPHost.empty() && in.IMAPHost != s.IMAPHost) ||
                 (in.SMTPPort != 0 && in.SMTPPort != s.SMTPPort) ||
                 (in.IMAPPort != 0 && in.IMAPPort != s.IMAPPort) ||
                 (!in.Username.empty() && in.Username != s.Username);
    // Only a field that is filled in and differs counts as a move. With port 465 stored, an input
    // of 0 or 465 needs no password, while 587 does. The test must precede the merge below, which
    // would make both sides equal.
    if (moved && in.Password.empty())
        RefuseSetting("password is required when a server or the username changes");

    // An empty text or a port of 0 means "unchanged", so this method cannot clear a stored field.
    if (!in.Username.empty()) s.Username = in.Username;
    if (!in.Password.empty()) s.Password = in.Password;
    if (!in.SMTPHost.empty()) s.SMTPHost = in.SMTPHost;
    if (!in.IMAPHost.empty()) s.IMAPHost = in.IMAPHost;
    if (in.SMTPPort != 0) s.SMTPPort = in.SMTPPort;
    if (in.IMAPPort != 0) s.IMAPPort = in.IMAPPort;

    // Both servers pass the address check before either is tried.
    auto smtpPin = Route(s.SMTPHost, s.SMTPPort);
    auto imapPin = Route(s.IMAPHost, s.IMAPPort);

    try {
        mailservice::Message test;
        // The test message goes to the account itself, so the username has to work as a mail
        // address.
        test.To = {s.Username};
        test.Subject = kTestSubject;
        test.Body = kTestBody;
        mailservice::NewSMTPService(s.SMTPHost, static_cast<int>(s.SMTPPort), s.Username, s.Password)
            .ConnectTo(smtpPin)
            .Send(test, "text/html");
    } catch (const std::exception& e) {
        utility::Error(std::string("发送邮件出错:") + e.what() + "邮箱号:" + s.Username);
        throw xerror::EMAIL_SETTER_WRONG;
    }

    // SMTP has just proved to work, so it is saved now and survives a failing IMAP test. The IMAP
    // part is blanked, so no untried server is stored; this also drops an IMAP server saved
    // earlier.
    mailservice::EmailSetter smtpOnly = s;
    smtpOnly.IMAPHost.clear();
    smtpOnly.IMAPPort = 0;
    SaveSetter(ctx, shopId, smtpOnly);

    try {
        // Fetching one message is the test of server and login; the message itself is not used.
        mailservice::NewIMAPService(s.IMAPHost, static_cast<int>(s.IMAPPort), s.Username, s.Password)
            .ConnectTo(imapPin)
            .Pull(1);
    } catch (const std::exception& e) {
        utility::Error(std::string("拉取邮件出错:") + e.what() + "邮箱号:" + s.Username);
        throw xerror::EMAIL_SETTER_WRONG;
    }

    SaveSetter(ctx, shopId, s);
}

// A shop that cannot be read and a shop without mail settings give the same error. Failures of the
// connection or the fetch are not translated here and reach the caller as thrown.
std::vector<mailservice::Message> sEmail::Pull(model::Context& ctx, int64_t shopId, uint32_t n) {
    std::optional<mailservice::EmailSetter> s;
    try {
        s = service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId).EmailSetter;
    } catch (const std::exception&) {
        throw xerror::EMAIL_SETTER_WRONG;
    }
    if (!s) throw xerror::EMAIL_SETTER_WRONG;
    return mailservice::NewIMAPService(s->IMAPHost, static_cast<int>(s->IMAPPort), s->Username, s->Password)
        .ConnectTo(Route(s->IMAPHost, s->IMAPPort))
        .Pull(n);
}

uint64_t sEmail::Send(model::Context& ctx, int64_t shopId, const std::string& recipient,
                      const std::string& subject, const std::string& content,
                      const std::vector<std::string>& attachment, int64_t userId) {
    // The worker reads attachments from the uploads folder only; nothing else is accepted.
    for (const auto& path : attachment) {
        try {
            // Called only for its exception. All paths are tested before the log row is written,
            // so a refused attachment leaves no trace in the log.
            mailservice::UploadedFile(path);
        } catch (const std::exception&) {
            throw xerror::REQUEST_PARAMETER_WRONG;
        }
    }

    entity::MallEmailReplyLog row;
    row.ShopId = shopId;
    row.UserId = userId;
    row.Subject = subject;
    row.Content = content;
    // The column holds JSON text: two files a.pdf and b.pdf become an array of two strings, and no
    // attachment becomes the word null.
    row.Attachment = attachment.empty() ? "null" : nlohmann::json(attachment).dump();
    row.Recipient = recipient;
    row.Status = 0;
    row.CreateTime = utility::DateTime::Now();
    // The loop ends only by the break after a successful insert or by the rethrow. Four duplicates
    // in a row are drawn again, the fifth is thrown on, and any other failure is thrown at once.
    for (int draw = 1;; ++draw) {
        row.Id = drawId_();
        try {
            Create(ctx, row);
            break;
        } catch (const xerror::DbFailure& e) {
            // A drawn id that is taken is drawn again: no row is ever overwritten.
            if (e.Number() != kDuplicateEntry || draw == kIdDraws) throw;
        }
    }

    kfkservice::MessageEmail message;
    // The row is already stored at this point, so the id in the message refers to an existing log
    // entry.
    message.MessageID = row.Id;
    message.Type = std::string(kfkservice::EmailTypeReply);
    message.ShopID = shopId;
    message.Subject = subject;
    message.Attachment = attachment;
    message.Content = content;
    message.ReceiveEmail = recipient;
    rec::Json json = rec::ToJson(message);
    // Writes an explicit null, matching what the log row holds for a reply without attachments.
    if (attachment.empty()) json["attachment"] = nullptr;
    job::SendJson(ctx, json.dump(), "send_email");
    return row.Id;
}

service::admin::EmailPage sEmail::Paging(model::Context& ctx, int64_t shopId, int64_t pageNo, int64_t limit) {
    const auto& c = dao::MallEmailLog.Columns();
    auto q = dao::MallEmailLog.Ctx(ctx).Where(c.ShopId, shopId);
    service::admin::EmailPage out;
    out.List = db::Mapped([&] {
        // The id settles the order of rows with equal times, so pages do not shuffle them.
        return q.OrderDesc(c.CreateTime).OrderDesc(c.Id).Page(pageNo, limit).All<entity::MallEmailLog>();
    });
    // A page past the end counts as no data too, even if earlier pages have rows; the total is
    // then not queried.
    if (out.List.empty()) throw xerror::NO_DATA;
    out.Total = db::Mapped([&] { return q.Count(); });
    return out;
}

// The database error is passed on unmapped, because Send needs its number to recognise a duplicate
// id.
void sEmail::Create(model::Context& ctx, const entity::MallEmailReplyLog& row) {
    dao::MallEmailReplyLog.Ctx(ctx).Insert(row);
}

// Changes the log that Paging lists; rows created by Send are changed through UpdateReplyLog
// instead. The map's keys are column names.
void sEmail::UpdateSendLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) {
    db::Mapped(
        [&] { return dao::MallEmailLog.Ctx(ctx).Where("id", db::Value(id)).Update(db::Data(values)); });
}

void sEmail::UpdateReplyLog(model::Context& ctx, uint64_t id,
                            const std::map<std::string, db::Value>& values) {
    db::Mapped(
        [&] { return dao::MallEmailReplyLog.Ctx(ctx).Where("id", db::Value(id)).Update(db::Data(values)); });
}

}  // namespace logic::admin
