// A redis-server of the test's own on a free loopback port, without persistence, for tests
// that stop or restart Redis (never the shared one). Stopped and its directory removed on
// destruction.
#pragma once

#include <cstdint>
#include <filesystem>

namespace testsupport {

// A free loopback port (the kernel's choice, released again for another process to bind).
uint16_t FreePort();

class PrivateRedis {
public:
    PrivateRedis();  // started and answering
    ~PrivateRedis();
    PrivateRedis(const PrivateRedis&) = delete;
    PrivateRedis& operator=(const PrivateRedis&) = delete;

    int Port() const { return port_; }
    void Stop();   // killed and reaped; its data is gone
    void Start();  // started again on the same port, empty
    void Restart() {
        Stop();
        Start();
    }

private:
    uint16_t port_ = 0;
    int pid_ = -1;
    std::filesystem::path dir_;
};

}  // namespace testsupport
