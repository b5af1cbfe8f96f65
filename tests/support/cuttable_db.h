// A scratch database with the system's schema that the code under test reaches through a
// forwarder the test can cut (to it, the database going away and coming back, while the shared
// server and the other tests go on undisturbed): the test configuration points at the forwarder,
// with a Redis key prefix of its own and the console and storefront signing keys; the services
// are registered and the message catalogues loaded. Its Redis keys and database go with it.
#pragma once

#include <memory>
#include <string>

#include "tests/support/env.h"
#include "tests/support/tcp_proxy.h"

namespace testsupport {

class CuttableDb {
public:
    explicit CuttableDb(const std::string& prefixName);
    ~CuttableDb();
    CuttableDb(const CuttableDb&) = delete;
    CuttableDb& operator=(const CuttableDb&) = delete;

    ScratchDb& Db() { return *db_; }
    TcpProxy& Proxy() { return *proxy_; }
    const std::string& Prefix() const { return prefix_; }

private:
    std::unique_ptr<ScratchDb> db_;
    std::unique_ptr<TcpProxy> proxy_;
    std::string prefix_;
};

}  // namespace testsupport
