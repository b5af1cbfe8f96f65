// sEmail (the storefront's mail-log rows), sEmailMessage (system mail through the mail queue),
// sGuest (guest tokens) and the storefront contact form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/service/mall/email.h"

namespace logic::mall {

class sEmail : public service::mall::IEmail {
public:
    uint64_t Create(model::Context& ctx, const entity::MallEmailLog& row) override;
    void Update(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) override;
};

class sEmailMessage : public service::mall::IEmailMessage {
public:
    void SendSystemEmail(model::Context& ctx, int64_t shopId, const std::string& subject,
                         const std::string& content) override;
};

class sGuest : public service::mall::IGuest {
public:
    std::string Login(model::Context& ctx, const std::string& lang, const std::string& zone) override;
};

struct ContactMail {
    std::string AuthorTitle;
    std::string AuthorEmail;
    std::string Subject;
    std::string Content;
    std::vector<std::string> Files;  // paths of files under the uploads folder
};

// The contact form: every file must lie inside the uploads folder (links followed), else
// REQUEST_PARAMETER_WRONG (2002) with nothing written; then the log row (email_type 0), the
// shop's mail settings (their failure; EMAIL_SETTER_WRONG 3505 without any), the mail from the
// shop's SMTP user to itself as HTML with the files attached, and the outcome in the row
// (status 1, or 0 with the reason, and the sending failure is thrown).
void SendContactMail(model::Context& ctx, int64_t shopId, const ContactMail& mail);

}  // namespace logic::mall
