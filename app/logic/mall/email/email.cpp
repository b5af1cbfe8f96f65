/*
 * Logs and sends a shop's mails, and issues guest tokens. Both mail paths insert a log row first,
 * so that its id exists when the outcome has to be recorded. System mail is then queued with that
 * id, while contact mail goes out over the shop's own SMTP account within the call. When queueing
 * or sending throws, the reason lands on the row and the error still reaches the caller.
 */
#include "app/logic/mall/email/email.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "app/dao/mall_email_log.h"
#include "app/service/admin/shop.h"
#include "app/service/job/job.h"
#include "app/service/kfkservice/kfkservice.h"
#include "app/service/mall/member.h"
#include "app/service/admin/email.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/snowflake/snowflake.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

constexpr int kUserMail = 0;
constexpr int kSystemMail = 1;

// The column holds 255 characters: longer reasons are cut at a character boundary.
constexpr size_t kReasonChars = 255;
// Counted in characters over the whole JSON text, so brackets, quotes and commas use up room too.
constexpr size_t kAttachmentChars = 255;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// once.
size_t CharCount(const std::string& text) {
    size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return chars;
}

std::string Clip(const std::string& text) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cut falls where character 256 starts, so no character is split: 300 two-byte
        // characters are cut at byte 510, and exactly 255 come back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == kReasonChars)
            return text.substr(0, i);
    }
    return text;
}

// Records a failed delivery on the log row; a failure to record is only logged.
void RecordFailure(model::Context& ctx, uint64_t id, const std::string& reason) {
    // Callers run this inside their catch block; an exception escaping here would replace the
    // delivery error they are about to rethrow.
    try {
        service::mall::Email().Update(ctx, id, {{"status", 0}, {"failure_reason", Clip(reason)}});
    } catch (const std::exception& e) {
        utility::Error("email log " + std::to_string(id) + ": " + e.what());
    }
}

}  // namespace

uint64_t sEmail::Create(model::Context& ctx, const entity::MallEmailLog& row) {
    return db::Mapped([&] { return static_cast<uint64_t>(dao::MallEmailLog.Ctx(ctx).InsertAndGetId(row)); });
}

// The keys of `values` are column names, and columns not named stay as they are. The update's row
// count is dropped, so an id without a row passes silently.
void sEmail::Update(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) {
    const auto& c = dao::MallEmailLog.Columns();
    db::Mapped([&] { dao::MallEmailLog.Ctx(ctx).Where(c.Id, id).Update(db::Data(values)); });
}

void sEmailMessage::SendSystemEmail(model::Context& ctx, int64_t shopId, const std::string& subject,
                                    const std::string& content) {
    dao::Shop shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId);

    entity::MallEmailLog row;
    row.ShopId = shopId;
    row.Subject = subject;
    row.Content = content;
    // The same text an empty file list gives in SendContactMail, so the column holds a JSON array
    // on both paths.
    row.Attachment = "[]";
    row.EmailType = kSystemMail;
    row.CreateTime = utility::DateTime::Now();
    uint64_t id = service::mall::Email().Create(ctx, row);

    kfkservice::MessageEmail message;
    // The log row's id travels with the message and ties the queued mail to its row.
    message.MessageID = id;
    message.Type = std::string(kfkservice::EmailTypeSend);
    message.ShopID = shopId;
    message.Subject = subject;
    message.Content = content;
    message.ReceiveEmail = shop.MallShops.AdminEmails;
    try {
        // Returning from here means queued, not delivered, so the status is left untouched.
        job::SendMsg(ctx, message, "send_email");
    } catch (const std::exception& e) {
        RecordFailure(ctx, id, e.what());
        throw;
    }
}

std::string sGuest::Login(model::Context& ctx, const std::string& lang, const std::string& zone) {
    // A new id is drawn on each call, so two logins give two different guests.
    int64_t guestId = snowflake::Process().NextId();
    return service::mall::MallMember().GenerateToken(ctx, {guestId, lang, zone});
}

void SendContactMail(model::Context& ctx, int64_t shopId, const ContactMail& mail) {
    std::vector<std::string> attachments;
    // The files are resolved before the log row is written: a file that fails refuses the request
    // and leaves no row behind.
    for (const auto& file : mail.Files) {
        try {
            attachments.push_back(mailservice::UploadedFile(file));
        } catch (const std::exception&) {
            throw xerror::REQUEST_PARAMETER_WRONG;
        }
    }

    // The attachment column holds the list of names as JSON in 255 characters.
    const std::string attachment = nlohmann::json(mail.Files).dump();
    // The names as sent are stored, not the resolved files: one file a.pdf gives ["a.pdf"], 9
    // characters. A longer list is refused, since a cut one would no longer be valid JSON.
    if (CharCount(attachment) > kAttachmentChars)
        throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                            xerror::REQUEST_PARAMETER_WRONG.Message() +
                                "::The files field must list its names within 255 characters");

    entity::MallEmailLog row;
    row.ShopId = shopId;
    row.AuthorTitle = mail.AuthorTitle;
    row.AuthorEmail = mail.AuthorEmail;
    row.Subject = mail.Subject;
    row.Content = mail.Content;
    row.Attachment = attachment;
    row.EmailType = kUserMail;
    row.CreateTime = utility::DateTime::Now();
    uint64_t id = service::mall::Email().Create(ctx, row);

    dao::Shop shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, shopId);
    if (!shop.EmailSetter) throw xerror::EMAIL_SETTER_WRONG;
    // Refers into `shop`, which must stay alive until the mail is sent.
    const mailservice::EmailSetter& setter = *shop.EmailSetter;

    mailservice::Message message;
    message.From = setter.Username;
    // The shop's mailbox is both sender and receiver; the author's address is kept on the log row
    // only.
    message.To = {setter.Username};
    message.Subject = mail.Subject;
    message.Body = mail.Content;
    message.Attachment = attachments;
    try {
        // The stored server is checked again and reached at the checked address.
        mailservice::NewSMTPService(setter.SMTPHost, static_cast<int>(setter.SMTPPort), setter.Username,
                                    setter.Password)
            .ConnectTo(service::admin::RouteShopMail(setter.SMTPHost, setter.SMTPPort))
            .Send(message, "text/html");
    } catch (const std::exception& e) {
        RecordFailure(ctx, id, e.what());
        throw;
    }
    // Outside the try, so an error in this update is not recorded as a failed delivery of a mail
    // already sent.
    service::mall::Email().Update(ctx, id, {{"status", 1}});
}

}  // namespace logic::mall
