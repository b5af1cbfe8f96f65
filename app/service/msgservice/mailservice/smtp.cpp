/*
 * Builds MIME mails and sends them through a shop's SMTP server with libcurl, and keeps the
 * helpers for mail settings, server pins and upload paths. SendMail is the whole path: it opens
 * the shop's settings, asks the route for the pins of that server, and hands both to an
 * SMTPService, whose Send builds the complete text before it connects. Header values pass through
 * OneLine or HeaderText and envelope addresses through Envelope, so line breaks in them cannot
 * start a new header or command. Failures are reported by exceptions throughout.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "app/service/msgservice/mailservice/mailservice.h"
#include "utility/secret/schema.h"
#include "app/service/msgservice/mailservice/transport.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/charset/charset.h"
#include "utility/record/record_json.h"
#include "utility/secret/secret_json.h"
#include "xerror/xerror.h"

namespace mailservice {
namespace {

// Both are in seconds. The second covers the whole transfer, connecting and uploading the
// attachments included.
constexpr long kSmtpConnectTimeoutS = 15;
constexpr long kSmtpTimeoutS = 120;

// Header values lose line breaks, so a text cannot add headers of its own.
std::string OneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // One space per character keeps the length: "A\r\nB" becomes "A", two spaces and "B".
    for (char c : s) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

// True for space to tilde only. A tab or another control character counts as not plain, so
// HeaderText encodes it; an empty text is plain.
bool Ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// An RFC 2047 encoded word when the text is not plain ASCII.
std::string HeaderText(std::string_view s) {
    // Line breaks go first, since they would otherwise fail the ASCII test and be carried along
    // inside the encoded word.
    std::string line = OneLine(s);
    if (Ascii(line)) return line;
    return "=?UTF-8?B?" + utility::Base64Encode(line) + "?=";
}

// Base64 in lines of 76 characters.
std::string Base64Lines(std::string_view bytes) {
    std::string b = utility::Base64Encode(bytes);
    std::string out;
    // Room for the text plus a line end per line: 100 bytes encode to 136 characters, sent as
    // lines of 76 and 60, and 136 + 2 + 2 = 140 is reserved.
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (size_t i = 0; i < b.size(); i += 76) out.append(b, i, 76).append("\r\n");
    return out;
}

std::string RandomToken() { return charset::RandomCreateBytes(24, "0123456789abcdefghijklmnopqrstuvwxyz"); }

std::string DateHeader() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // UTC is used because the format below writes the offset as a fixed +0000.
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    std::ostringstream s;
    // An empty file sets the fail state of s only, not the bad state of in, so it is returned as
    // an empty string and not reported as an error.
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("read " + path + ": " + std::strerror(errno));
    return s.str();
}

// An address for the envelope: angle brackets, nothing that could end the command line.
std::string Envelope(std::string_view address) {
    std::string a = OneLine(address);
    size_t lt = a.find('<');
    size_t gt = a.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) a = a.substr(lt + 1, gt - lt - 1);
    // Also removes the spaces that OneLine put in place of line breaks. What is left may be empty,
    // which throws, so no empty recipient or sender reaches the server.
    a.erase(std::remove_if(a.begin(), a.end(), [](char c) { return c == ' ' || c == '<' || c == '>'; }), a.end());
    if (a.empty()) throw std::runtime_error("mail address is empty");
    return "<" + a + ">";
}

// Read position in the mail text. The text is not owned and has to outlive the transfer.
struct Upload {
    const std::string* data;
    size_t pos = 0;
};

// Curl's read callback: hands out the next piece, never more than the buffer holds, and returns 0
// at the end, which tells curl the mail is complete. A 40,000 byte mail with a 16,384 byte buffer
// goes out as 16,384, 16,384 and 7,232 bytes, then 0.
size_t ReadBody(char* buf, size_t size, size_t n, void* user) {
    auto* u = static_cast<Upload*>(user);
    size_t left = u->data->size() - u->pos;
    size_t take = std::min(left, size * n);
    std::memcpy(buf, u->data->data() + u->pos, take);
    u->pos += take;
    return take;
}

}  // namespace

SMTPService::SMTPService(std::string host, int port, std::string username, std::string password)
    : host_(std::move(host)),
      port_(port),
      username_(std::move(username)),
      password_(std::move(password)),
      implicitTls_(port == 465) {}

SMTPService NewSMTPService(std::string host, int port, std::string username, std::string password) {
    return SMTPService(std::move(host), port, std::move(username), std::move(password));
}

std::string SMTPService::Build(const Message& message, std::string_view contentType) const {
    std::string to;
    for (const auto& r : message.To) {
        if (!to.empty()) to += ", ";
        to += OneLine(r);
    }
    std::string type = OneLine(contentType);
    std::string out;
    out += "From: " + OneLine(username_) + "\r\n";
    out += "To: " + to + "\r\n";
    out += "Subject: " + HeaderText(message.Subject) + "\r\n";
    out += "Date: " + DateHeader() + "\r\n";
    std::string domain = username_.substr(username_.find('@') == std::string::npos ? 0 : username_.find('@') + 1);
    out += "Message-ID: <" + RandomToken() + "@" + OneLine(domain.empty() ? host_ : domain) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    // Starts with its own headers so that it fits both places: straight after the mail's headers
    // when there is no attachment, or as the first part after a boundary.
    std::string body = "Content-Type: " + type + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                       Base64Lines(message.Body);
    if (message.Attachment.empty()) return out + body;

    // Part contents are base64, where "=" occurs only as padding at the end, so "=_" cannot turn
    // up inside them and be taken for a boundary.
    std::string boundary = "=_" + RandomToken();
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + body;
    for (const auto& path : message.Attachment) {
        std::string data = ReadFile(path);
        // Only the last path component is sent, not the folders of the server.
        std::string name = HeaderText(std::filesystem::path(path).filename().string());
        // Quotes and backslashes would end the quoted name early.
        std::replace(name.begin(), name.end(), '"', '_');
        std::replace(name.begin(), name.end(), '\\', '_');
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += Base64Lines(data);
    }
    // The two dashes after the boundary mark the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}

void SMTPService::Send(const Message& message, std::string_view contentType) const {
    if (message.To.empty()) throw std::runtime_error("mail has no recipient");
    // Built before the connection is opened, so an unreadable attachment throws without the server
    // being contacted.
    std::string mail = Build(message, contentType);

    CurlHandle curl;
    std::string url = ServerUrl(implicitTls_ ? "smtps" : "smtp", host_, port_);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Without implicit TLS the session must be upgraded with STARTTLS before anything else.
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ApplyTls(curl.get());
    SList connectTo;
    ApplyConnectTo(curl.get(), connectTo, connectTo_);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kSmtpConnectTimeoutS);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kSmtpTimeoutS);
    if (!username_.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_USERNAME, username_.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password_.c_str());
    }
    // The login name is also the envelope sender; an empty one throws here, before anything is
    // sent.
    std::string from = Envelope(username_);
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
    // Curl does not copy the recipient list, so it must live until Perform returns. The same holds
    // for up and the mail it points to.
    SList rcpt;
    for (const auto& r : message.To) rcpt.Add(Envelope(r));
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, rcpt.get());
    Upload up{&mail};
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &up);
    // Makes curl deliver a mail, taking its text from ReadBody.
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl.Perform("smtp");
}

std::optional<EmailSetter> ShopEmailSetter(const entity::MallShops& shop) {
    if (shop.EmailSetter.empty()) return std::nullopt;
    // Secret members are opened before decoding, under the same schema and setting name that
    // SealEmailSetter uses; the two must stay in step or stored settings no longer open.
    std::string text = secret::OpenMembers(secret::SchemaOf<EmailSetter>(), kEmailSetterSetting, shop.EmailSetter).text;
    EmailSetter s;
    if (!rec::FromJsonText(text, s)) throw xerror::EMAIL_SETTER_WRONG;
    // Ports or a password alone do not count as settings: {"smtp_port": 465} is answered as none,
    // which SendMail then reports as EMAIL_SETTER_WRONG.
    if (s.SMTPHost.empty() && s.IMAPHost.empty() && s.Username.empty()) return std::nullopt;
    return s;
}

std::string SealEmailSetter(std::string_view json) {
    if (json.empty()) return {};
    return secret::SealMembers(secret::SchemaOf<EmailSetter>(), kEmailSetterSetting, json);
}

// The route is asked for the same host and port the service connects to, and before sending
// starts, so a refusal thrown by it means no mail goes out.
void SendMail(const Message& message, const entity::MallShops& shop, const MailRoute& route) {
    auto s = ShopEmailSetter(shop);
    if (!s) throw xerror::EMAIL_SETTER_WRONG;
    NewSMTPService(s->SMTPHost, static_cast<int>(s->SMTPPort), s->Username, s->Password)
        .ConnectTo(route(s->SMTPHost, s->SMTPPort))
        .SendHTML(message);
}

std::vector<std::string> PinMailHost(const std::string& host, int64_t port,
                                     const stringutil::AddressResolver& resolve) {
    if (host.empty() || port < 1 || port > 65535) return {};
    // A bracketed IPv6 literal is checked and pinned without its brackets; the size test leaves
    // "[]" as it is.
    std::string name =
        host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    auto checked = stringutil::CheckPublicHost(name, resolve);
    // An empty address is how the check signals a refusal; its reason becomes part of the error
    // text.
    if (checked.address.empty())
        throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                            "REQUEST_PARAMETER_WRONG::mail server " + checked.refusal);
    return {stringutil::PinEntry(name, std::to_string(port), checked.address)};
}

std::string UploadsFolder() {
    // "data" gives "./data/uploads/" and "/srv/app" gives "/srv/app/uploads/".
    std::string root = cfgutil::Get("server.serverRoot");
    // A relative root lies under the working directory; an absolute one stands as it is.
    return (root.starts_with("/") ? root : "./" + root) + "/uploads/";
}

std::string UploadedFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves symbolic links and ".." in whatever part of the path exists, so the comparison
    // below is between real locations. The second call overwrites ec, and a failure of the first
    // shows as an empty root, tested below.
    fs::path root = fs::weakly_canonical(fs::path(UploadsFolder()), ec);
    fs::path file = fs::weakly_canonical(fs::path(path), ec);
    if (ec) throw std::runtime_error("attachment cannot be resolved: " + path);
    // With the root /srv/uploads, /srv/uploads/a/b.pdf gives "a/b.pdf" and passes. /srv/other/x
    // gives "../other/x" and is refused, as is the folder itself, which gives ".".
    auto rel = file.lexically_relative(root);
    if (root.empty() || rel.empty() || rel.native().starts_with("..") || rel == ".")
        throw std::runtime_error("attachment is outside the uploads folder: " + path);
    // Comes after the folder test, so a path outside gets the same error whether or not it exists.
    // Directories are refused here too.
    if (!fs::is_regular_file(file, ec)) throw std::runtime_error("attachment not found: " + path);
    return file.string();
}

}  // namespace mailservice
