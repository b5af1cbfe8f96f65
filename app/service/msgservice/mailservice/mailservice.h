// Mail through a shop's own servers: SMTP sending (implicit TLS on port 465, STARTTLS on any
// other port) and IMAP reading of the inbox. The server certificate is always verified (the
// setting `mail.caFile` may name the CA file of a private server) and a password never travels
// over an unencrypted connection.
//
//   mailservice::Message m;
//   m.To = {"buyer@example.com"};
//   m.Subject = "Your order";
//   m.Body = "<p>Thanks</p>";
//   mailservice::SendMail(m, shop, route);   // throws on failure
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_shops.h"
#include "utility/record/record.h"
#include "utility/stringutil/stringutil.h"

namespace mailservice {

// A shop's mail settings (the JSON of `mall_shops.email_setter`).
// The setting name the shop's mail settings' secret members are sealed under.
inline constexpr std::string_view kEmailSetterSetting = "email_setter";

struct EmailSetter {
    std::string SMTPHost;
    int64_t SMTPPort = 0;
    std::string IMAPHost;
    int64_t IMAPPort = 0;
    std::string Username;  // login on both servers and the sender address
    std::string Password;

    static constexpr auto fields = std::tuple{
        rec::Field{"smtp_host", &EmailSetter::SMTPHost}, rec::Field{"smtp_port", &EmailSetter::SMTPPort},
        rec::Field{"imap_host", &EmailSetter::IMAPHost}, rec::Field{"imap_port", &EmailSetter::IMAPPort},
        rec::Field{"username", &EmailSetter::Username},  rec::Field{"password", &EmailSetter::Password}.Secret(),
    };
};

// The shop's decoded mail settings (secret members opened); none when the shop has none (an
// empty column or an empty object). EMAIL_SETTER_WRONG (3505) when the stored text does not
// decode.
std::optional<EmailSetter> ShopEmailSetter(const entity::MallShops& shop);
// The text to store in `mall_shops.email_setter` for the settings sent in clear: the secret
// members sealed under kEmailSetterSetting, so ShopEmailSetter opens them. An empty text stays
// empty. Throws secret::Refused / secret::SecretError (see utility/secret/secret_json.h).
std::string SealEmailSetter(std::string_view json);

// One mail to send, or one part of a pulled mail.
struct Message {
    std::string From;                     // pulled: the first sender
    std::vector<std::string> To;
    std::string Subject;
    std::string Body;                     // to send: the body; pulled: base64 of the part's bytes
    std::vector<std::string> Attachment;  // to send: local file paths; pulled: the file name
    std::string Date;                     // pulled: the mail's date

    static constexpr auto fields = std::tuple{
        rec::Field{"from", &Message::From}.OmitEmpty(),
        rec::Field{"to", &Message::To}.OmitEmpty(),
        rec::Field{"subject", &Message::Subject}.OmitEmpty(),
        rec::Field{"body", &Message::Body}.OmitEmpty(),
        rec::Field{"attachment", &Message::Attachment}.OmitEmpty(),
        rec::Field{"date", &Message::Date}.OmitEmpty(),
    };
};

class SMTPService {
public:
    SMTPService(std::string host, int port, std::string username, std::string password);

    // Sends the message with the given content type of its body ("text/html", "text/plain");
    // attachments are read when the mail goes out. Throws std::runtime_error with the reason
    // (connection, TLS, authentication, delivery, an unreadable attachment).
    void Send(const Message& message, std::string_view contentType) const;
    void SendHTML(const Message& message) const { Send(message, "text/html"); }

    // The whole mail as it goes on the wire (headers and MIME body); for tests and logs.
    std::string Build(const Message& message, std::string_view contentType) const;

    // Connects where these "host:port:address:port" pins say (PinMailHost), routed on as
    // httpclient routes its own (httpclient::ConnectEntries).
    SMTPService& ConnectTo(std::vector<std::string> pins) {
        connectTo_ = std::move(pins);
        return *this;
    }

private:
    std::string host_;
    int port_;
    std::string username_;
    std::string password_;
    bool implicitTls_;  // port 465
    std::vector<std::string> connectTo_;
};

// The pins a connection to a merchant-given mail server (host, port) is made with: the address the
// outside-address check approved (service::admin::Email().Route).
using MailRoute = std::function<std::vector<std::string>(const std::string& host, int64_t port)>;

// Sends the message as HTML through the shop's SMTP server, connected at the address `route`
// answers. EMAIL_SETTER_WRONG (3505) when the shop has no mail settings; the check's refusal or
// the transport's error otherwise.
void SendMail(const Message& message, const entity::MallShops& shop, const MailRoute& route);

class IMAPService {
public:
    IMAPService(std::string host, int port, std::string username, std::string password);

    // At most n of the newest mails of INBOX (fetched whole, so the server marks them seen),
    // newest first; every part of a mail is one Message (parts of one mail in reverse order).
    // An inline part's bytes are also written to INBOX/<subject>.eml when the folder INBOX
    // exists under the working directory. Throws std::runtime_error on a failed connection,
    // login or mailbox selection.
    std::vector<Message> Pull(uint32_t n) const;

    // As SMTPService::ConnectTo.
    IMAPService& ConnectTo(std::vector<std::string> pins) {
        connectTo_ = std::move(pins);
        return *this;
    }

private:
    std::string host_;
    int port_;
    std::string username_;
    std::string password_;
    std::vector<std::string> connectTo_;
};

IMAPService NewIMAPService(std::string host, int port, std::string username, std::string password);
SMTPService NewSMTPService(std::string host, int port, std::string username, std::string password);

// The pin that sends a connection to a merchant-given mail server to the address the check
// approved: every address of the host public (stringutil::CheckPublicHost), else
// REQUEST_PARAMETER_WRONG (2002). No pin for an empty host or a port out of range: the
// transport refuses those itself.
std::vector<std::string> PinMailHost(const std::string& host, int64_t port,
                                     const stringutil::AddressResolver& resolve);

// The uploads folder ("./" + `server.serverRoot` + "/uploads/"; an absolute server root is
// taken as it is).
std::string UploadsFolder();
// The path resolved and checked to lie inside the uploads folder; throws std::runtime_error
// ("attachment is outside the uploads folder: <path>", or that it does not exist) otherwise.
std::string UploadedFile(const std::string& path);

}  // namespace mailservice
