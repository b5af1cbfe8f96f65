/*
 * Plays a partner's HTTP interface and keeps the requests it gets for a test to look at. The
 * handler given to server_ waits out the set delay, decodes the form, checks its signature,
 * records the request and then picks a reply. The setters change what later requests get, and they
 * share their state with the handler under mu_.
 */
#include "tests/support/partner_fake.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "utility/base64.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"

namespace testsupport {
namespace {

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
            // Two hex digits become one byte, so "%41" gives "A"; a '%' with fewer than two
            // characters behind it is kept as it stands.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> DecodeForm(const std::string& body) {
    std::map<std::string, std::string> out;
    size_t from = 0;
    while (!body.empty()) {
        size_t amp = body.find('&', from);
        std::string pair = body.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        size_t eq = pair.find('=');
        // A name without '=' gets an empty value and a repeated name keeps its last one:
        // "a=1&b&a=2" gives a as "2" and b as "".
        out[Unescape(pair.substr(0, eq))] = eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return out;
}

PartnerFake::PartnerFake()
    : server_([this](const HttpExchange& ex) {
          std::chrono::milliseconds delay;
          {
              std::lock_guard lk(mu_);
              delay = delay_;
          }
          // Outside the lock: replies to concurrent requests wait side by side.
          if (delay.count() > 0) std::this_thread::sleep_for(delay);
          std::lock_guard lk(mu_);
          PartnerRequest req;
          req.path = ex.target;
          req.contentType = ex.Header("Content-Type");
          req.connection = ex.Header("Connection");
          req.body = ex.body;
          req.form = DecodeForm(ex.body);
          bool signedForm = req.form.count("sign") > 0;
          if (signedForm) {
              // The signature covers the secret, the time and the data as sent, still in Base64.
              // Looking up a missing field with [] counts it as empty and also adds it to the
              // recorded form.
              req.signOk = req.form["sign"] == digest::Hex(digest::Md5(secret_ + req.form["time"] + req.form["data"]));
              req.record = utility::Base64Decode(req.form["data"]).value_or("");
          }
          // Recorded before the signature decides the reply, so refused requests show up in
          // Requests() too.
          requests_.push_back(req);
          if (signedForm && !req.signOk)
              return HttpReply(200, R"({"flag":"failure","code":"0","message":"sign error","data":""})");
          // A fixed body replaces the built reply, whatever the code and data, but not the
          // signature error above.
          if (!body_.empty()) return HttpReply(200, body_);
          nlohmann::json reply = {{"flag", code_ == "1" ? "success" : "failure"},
                                  {"code", code_},
                                  {"message", ""},
                                  {"data", data_.empty() ? nlohmann::json::array() : nlohmann::json(data_)}};
          return HttpReply(200, reply.dump());
      }) {}

void PartnerFake::Trust() const { httpclient::SetRouting({{}, server_.CertPem()}); }

void PartnerFake::SetCode(std::string code) {
    std::lock_guard lk(mu_);
    code_ = std::move(code);
}

void PartnerFake::SetSecret(std::string secret) {
    std::lock_guard lk(mu_);
    secret_ = std::move(secret);
}

void PartnerFake::SetData(std::string data) {
    std::lock_guard lk(mu_);
    data_ = std::move(data);
}

void PartnerFake::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lk(mu_);
    delay_ = delay;
}

void PartnerFake::SetBody(std::string body) {
    std::lock_guard lk(mu_);
    body_ = std::move(body);
}

std::vector<PartnerRequest> PartnerFake::Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

void PartnerFake::Clear() {
    std::lock_guard lk(mu_);
    requests_.clear();
}

}  // namespace testsupport
