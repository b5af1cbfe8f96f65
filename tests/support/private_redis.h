// A redis-server of the test's own on a free loopback port, for tests that stop or restart Redis
// (never the shared one): without persistence, or persisted (append-only, each write on disk
// before its reply) for tests that bring it back from older files. Stopped and its directory
// removed on destruction.
#pragma once

#include <cstdint>
#include <filesystem>

namespace testsupport {

// A free loopback port (the kernel's choice, released again for another process to bind).
uint16_t FreePort();

class PrivateRedis {
public:
    explicit PrivateRedis(bool persisted = false);  // started and answering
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
    // Of a persisted one: copies its files as they are now into `to` (made when missing).
    void CopyFiles(const std::filesystem::path& to) const;
    // Of a persisted one: killed (SIGKILL), its files replaced by those copied into `from`, and
    // started again on them, as a Redis that comes back with older data.
    void RestartFrom(const std::filesystem::path& from);

private:
    uint16_t port_ = 0;
    bool persisted_ = false;
    int pid_ = -1;
    std::filesystem::path dir_;
};

}  // namespace testsupport
