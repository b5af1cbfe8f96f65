// IEmail: the shop's own mail account (setting, pull), reply mails sent from the console and
// the shop mail logs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_email_log.h"
#include "app/model/entity/mall_email_reply_log.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "db/value.h"

namespace service::admin {

struct EmailPage {
    std::vector<entity::MallEmailLog> List;
    int64_t Total = 0;
};

class IEmail {
public:
    virtual ~IEmail() = default;
    // Merges the given fields into the shop's mail settings (non-empty texts and non-zero ports
    // replace), sends a test mail from the account to itself, saves the SMTP half, pulls one
    // message and saves all six. A changed host, port or username needs the password in the
    // same request and every host must pass the outside-address check (REQUEST_PARAMETER_WRONG,
    // nothing tried); a failed try answers EMAIL_SETTER_WRONG.
    virtual void Setting(model::Context& ctx, int64_t shopId, const mailservice::EmailSetter& in) = 0;
    // At most n of the newest messages of the shop's inbox; EMAIL_SETTER_WRONG without settings
    // (no connection made), the transport's error otherwise.
    virtual std::vector<mailservice::Message> Pull(model::Context& ctx, int64_t shopId, uint32_t n) = 0;
    // The pins for a stored mail server (mailservice::PinMailHost with this unit's resolver).
    virtual std::vector<std::string> Route(const std::string& host, int64_t port) = 0;
    // Writes a reply log row (status 0) and queues its "reply" mail on "send_email". Every
    // attachment must be a file of the uploads folder (REQUEST_PARAMETER_WRONG, nothing
    // written). Answers the row id.
    virtual uint64_t Send(model::Context& ctx, int64_t shopId, const std::string& recipient,
                          const std::string& subject, const std::string& content,
                          const std::vector<std::string>& attachment, int64_t userId) = 0;
    // The page of the shop's `mall_email_log` rows, newest first, and their count; NO_DATA for
    // an empty page.
    virtual EmailPage Paging(model::Context& ctx, int64_t shopId, int64_t pageNo, int64_t limit) = 0;
    // Inserts the reply log row as it is; a row of its id that exists is never overwritten.
    virtual void Create(model::Context& ctx, const entity::MallEmailReplyLog& row) = 0;
    // Updates the `mall_email_log` row `id` with the column values; database errors as coded
    // errors.
    virtual void UpdateSendLog(model::Context& ctx, uint64_t id,
                               const std::map<std::string, db::Value>& values) = 0;
    // The same on `mall_email_reply_log`.
    virtual void UpdateReplyLog(model::Context& ctx, uint64_t id,
                                const std::map<std::string, db::Value>& values) = 0;
};

IEmail& Email();
void RegisterEmail(std::shared_ptr<IEmail> impl);

// Sends the message as HTML through the shop's SMTP server at the address the outside-address
// check of Email().Route approved (mailservice::SendMail).
void SendShopMail(const mailservice::Message& message, const entity::MallShops& shop);
// The stored SMTP server's pins for a mail of the shop: Email().Route.
std::vector<std::string> RouteShopMail(const std::string& host, int64_t port);

}  // namespace service::admin
