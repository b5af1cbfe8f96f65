// A fake store-service platform over the loopback fake server: it checks every request as the
// platform does (bearer token, serial number, and the "Signature" HMAC over time, serial,
// method, path and body hash under the authorisation code), registers shops on
// "/v1/service/store/apply" and answers the other paths as the test sets them. A request that
// fails the checks is answered {"code": 401, "msg": "signature mismatch"} and counted.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fake_http.h"

namespace testsupport {

class StoreServiceFake {
public:
    StoreServiceFake(std::string accessToken, std::string authCode);

    // The settings block of a test config that points the client at this fake.
    std::string ConfigYaml() const;
    // Makes the process's HTTP client trust the fake's certificate (undo: httpclient::SetRouting({})).
    void Trust() const;

    // The "data" of the success reply of a path.
    void Answer(const std::string& path, nlohmann::json data);
    // The platform's refusal of a path: {"code": code, "msg": msg}.
    void Refuse(const std::string& path, int64_t code, std::string msg);
    // What a registration hands out; serial numbers it accepts afterwards.
    void Registers(uint64_t serialNo, std::string secret);
    void Knows(uint64_t serialNo);

    std::vector<HttpExchange> Requests() const { return server_.Requests(); }
    int BadRequests() const;

private:
    HttpReply Handle(const HttpExchange& ex);
    bool Verified(const HttpExchange& ex) const;

    std::string accessToken_, authCode_;
    mutable std::mutex mu_;
    std::map<std::string, std::string> replies_;  // path -> reply body
    std::vector<uint64_t> known_;
    uint64_t serialNo_ = 0;
    std::string secret_;
    int bad_ = 0;
    FakeHttpServer server_;  // last: stops before the state it reads goes
};

}  // namespace testsupport
