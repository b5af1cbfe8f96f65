// IEmail (storefront): the contact-mail rows of `mall_email_log`; IEmailMessage: mail from the
// system to a shop's administrators through the mail queue; IGuest: tokens for anonymous
// shoppers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/model/context.h"
#include "app/model/entity/mall_email_log.h"
#include "db/value.h"

namespace service::mall {

class IEmail {
public:
    virtual ~IEmail() = default;
    // Inserts the row with all its columns (an id of 0 takes the table's next one); answers the
    // row id. Database errors mapped.
    virtual uint64_t Create(model::Context& ctx, const entity::MallEmailLog& row) = 0;
    // Writes the given columns of the row; database errors mapped.
    virtual void Update(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) = 0;
};

IEmail& Email();
void RegisterEmail(std::shared_ptr<IEmail> impl);

class IEmailMessage {
public:
    virtual ~IEmailMessage() = default;
    // Reads the shop's settings (their failure as it is), writes a system `mall_email_log` row
    // and queues the mail to the shop's `admin_emails` on "send_email" with that row's id, so
    // the mail worker records the outcome on it. A producer failure is returned.
    virtual void SendSystemEmail(model::Context& ctx, int64_t shopId, const std::string& subject,
                                 const std::string& content) = 0;
};

IEmailMessage& EmailMessage();
void RegisterEmailMessage(std::shared_ptr<IEmailMessage> impl);

class IGuest {
public:
    virtual ~IGuest() = default;
    // A storefront token for a fresh guest id (no member row is written).
    virtual std::string Login(model::Context& ctx, const std::string& lang, const std::string& zone) = 0;
};

IGuest& Guest();
void RegisterGuest(std::shared_ptr<IGuest> impl);

}  // namespace service::mall
