// The sourcing platform's partner API as a loopback fake (TLS, kernel-chosen port): every path
// answers {"flag","code","message","data"} with the scripted code (default "1") and data (the
// scripted text, else an empty list), or the scripted raw body; every request is recorded with
// its decoded form fields. A signed form ("data", "time", "sign") has its sign recomputed with
// the scripted secret: a wrong one is recorded and answered flag "failure", code "0". Point the system
// at it with UseIt(), which sets `qyn.baseUrl`-independent routing (the trusted certificate);
// the test's configuration names BaseUrl() as `qyn.baseUrl`.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_http.h"

namespace testsupport {

struct PartnerRequest {
    std::string path;
    std::string contentType;
    std::string connection;  // the "Connection" header as sent
    std::string body;
    std::map<std::string, std::string> form;  // the decoded form fields
    bool signOk = false;                       // a signed form whose sign matches the secret
    std::string record;                        // a signed form's "data", Base64-decoded
};

class PartnerFake {
public:
    PartnerFake();
    std::string BaseUrl() const { return server_.BaseUrl(); }
    // Trusts the fake's certificate for every outgoing request of the process.
    void Trust() const;
    // The fake's certificate, for a routing that trusts several fakes at once.
    const std::string& CertPem() const { return server_.CertPem(); }
    // The "code" of every reply from now on.
    void SetCode(std::string code);
    // The account secret signed forms are checked with.
    void SetSecret(std::string secret);
    // The "data" text of every reply from now on (empty: an empty list).
    void SetData(std::string data);
    // A raw reply body in place of the JSON reply (empty: back to the code).
    void SetBody(std::string body);
    // Every reply waits this long before it is written (benchmarks of slow partners).
    void SetDelay(std::chrono::milliseconds delay);
    std::vector<PartnerRequest> Requests() const;
    void Clear();

private:
    mutable std::mutex mu_;
    std::string code_ = "1";
    std::string body_, secret_, data_;
    std::chrono::milliseconds delay_{0};
    std::vector<PartnerRequest> requests_;
    FakeHttpServer server_;
};

// The fields of an application/x-www-form-urlencoded body ("+" a space, %XX a byte).
std::map<std::string, std::string> DecodeForm(const std::string& body);

}  // namespace testsupport
