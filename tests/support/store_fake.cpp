/*
 * Answers signed POST requests on the loopback server with replies that a test sets beforehand.
 * Handle puts each request through Verified, then either registers a shop, whose serial number is
 * accepted from there on, or looks the path up among the set replies. The test and the server
 * share the replies, serial numbers and counter, all under mu_.
 */
#include "tests/support/store_fake.h"

#include <algorithm>
#include <charconv>

#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"

namespace testsupport {

StoreServiceFake::StoreServiceFake(std::string accessToken, std::string authCode)
    : accessToken_(std::move(accessToken)),
      authCode_(std::move(authCode)),
      server_([this](const HttpExchange& ex) { return Handle(ex); }) {}

std::string StoreServiceFake::ConfigYaml() const {
    return "operator:\n  baseUrl: \"" + server_.BaseUrl() + "\"\n  accessToken: \"" + accessToken_ +
           "\"\n  authCode: \"" + authCode_ + "\"\n";
}

void StoreServiceFake::Trust() const {
    httpclient::Routing r;
    r.caPem = server_.CertPem();
    httpclient::SetRouting(r);
}

// The whole reply is stored as text under its path, so a later Answer or Refuse for that path
// replaces it.
void StoreServiceFake::Answer(const std::string& path, nlohmann::json data) {
    std::lock_guard lock(mu_);
    replies_[path] = nlohmann::json{{"code", 0}, {"msg", "ok"}, {"data", std::move(data)}}.dump();
}

void StoreServiceFake::Refuse(const std::string& path, int64_t code, std::string msg) {
    std::lock_guard lock(mu_);
    replies_[path] = nlohmann::json{{"code", code}, {"msg", std::move(msg)}}.dump();
}

// This only sets what a registration will hand out; the number becomes known when the apply
// request arrives. Knows skips that step.
void StoreServiceFake::Registers(uint64_t serialNo, std::string secret) {
    std::lock_guard lock(mu_);
    serialNo_ = serialNo;
    secret_ = std::move(secret);
}

void StoreServiceFake::Knows(uint64_t serialNo) {
    std::lock_guard lock(mu_);
    known_.push_back(serialNo);
}

int StoreServiceFake::BadRequests() const {
    std::lock_guard lock(mu_);
    return bad_;
}

// "t=<seconds>,sig=<hex>" must be the HMAC-SHA-256 of "t\nserial\nmethod\npath\nhex(sha256(body))\n".
bool StoreServiceFake::Verified(const HttpExchange& ex) const {
    if (ex.Header("Authorization") != "Bearer " + accessToken_) return false;
    if (ex.Header("Content-Type") != "application/json;charset=UTF-8") return false;
    std::string serial = ex.Header("Authorization-Serial-No");
    std::string sig = ex.Header("Signature");
    // For "t=1700,sig=ab" the comma is at 6, so the time is the 4 characters from 2 on, and the
    // hash starts at 6 + 5 = 11.
    size_t comma = sig.find(",sig=");
    if (!sig.starts_with("t=") || comma == std::string::npos) return false;
    std::string t = sig.substr(2, comma - 2);
    std::string text = t + "\n" + serial + "\n" + ex.method + "\n" + ex.target + "\n" +
                       digest::Hex(digest::Sha256(ex.body)) + "\n";
    if (sig.substr(comma + 5) != digest::Hex(digest::HmacSha256(authCode_, text))) return false;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(serial.data(), serial.data() + serial.size(), n);
    // The whole header must be a number: "12x" leaves an end before the x, and an empty one is an
    // error.
    if (ec != std::errc() || end != serial.data() + serial.size()) return false;
    // A shop that applies has no serial number yet and must send 0.
    if (ex.target == "/v1/service/store/apply") return n == 0;
    return std::find(known_.begin(), known_.end(), n) != known_.end();
}

HttpReply StoreServiceFake::Handle(const HttpExchange& ex) {
    // Held across Verified as well, which reads known_ without locking; mu_ is not recursive, so
    // Verified must not take it.
    std::lock_guard lock(mu_);
    if (ex.method != "POST" || !Verified(ex)) {
        ++bad_;
        return {200, R"({"code":401,"msg":"signature mismatch"})"};
    }
    if (ex.target == "/v1/service/store/apply") {
        known_.push_back(serialNo_);
        return {200, nlohmann::json{{"code", 0},
                                    {"msg", "ok"},
                                    {"data", {{"auth_serial_no", serialNo_}, {"auth_secret", secret_}}}}
                         .dump()};
    }
    auto it = replies_.find(ex.target);
    if (it == replies_.end()) return {200, R"({"code":404,"msg":"no such service"})"};
    return {200, it->second};
}

}  // namespace testsupport
