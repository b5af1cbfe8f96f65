// Shared pieces of the request-log, IP-location and language tests: one scratch database with
// the system's schema for the binary, the configuration, a curl client and a fake outside
// HTTP service.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/env.h"

namespace syslogtest {

// The scratch database (schema and seed rows loaded once); Configure points the settings at it
// (or at the database `dbName`) with `extraYaml` appended (a fresh file each call, so that every
// setting is read anew), all under one Redis key prefix (RedisPrefix).
const testsupport::ScratchDb& Db();
void Configure(const std::string& extraYaml = "", const std::string& dbName = "");
const std::string& RedisPrefix();

struct Reply {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(const std::string& name) const;  // first, ignoring case
};
Reply Fetch(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
            const std::string& body = "");

// A one-thread HTTP/1.0 service on loopback: each request's head is kept and answered with
// the handler's body (status 200, Connection: close).
class FakeService {
public:
    explicit FakeService(std::function<std::string(const std::string& target)> handler);
    ~FakeService();
    int Port() const { return port_; }
    std::vector<std::string> Targets();

private:
    std::function<std::string(const std::string&)> handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<std::string> targets_;
    std::thread thread_;
};

// A loopback port nobody listens on.
int UnusedPort();

}  // namespace syslogtest
