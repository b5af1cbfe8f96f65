// A redis-server of the test's own on a free loopback port, for tests that stop or restart Redis
// (never the shared one): without persistence, or persisted as a production server is (an
// append-only file written every second), whose files a test can copy and start from later (the
// older data of a host crash, a late failover or a restored snapshot). Stopped and its directory
// removed on destruction.
#pragma once

#include <cstdint>
#include <filesystem>

namespace testsupport {

// A free loopback port (the kernel's choice, released again for another process to bind).
uint16_t FreePort();

class PrivateRedis {
public:
    // Started and answering; `persisted`: append-only, fsync every second.
    explicit PrivateRedis(bool persisted = false);
    ~PrivateRedis();
    PrivateRedis(const PrivateRedis&) = delete;
    PrivateRedis& operator=(const PrivateRedis&) = delete;

    int Port() const { return port_; }
    void Stop();   // killed and reaped; its data is gone
    void Start();  // started again on the same port, empty (persisted: from its files)
    void Restart() {
        Stop();
        Start();
    }
    // A copy of the server's files as they are now (a persisted server goes on writing them),
    // in a directory of its own removed with this object.
    std::filesystem::path CopyFiles();
    // SIGKILL, then started again on the same port from the files of `copy` (CopyFiles).
    void KillAndStartFrom(const std::filesystem::path& copy);

private:
    uint16_t port_ = 0;
    int pid_ = -1;
    bool persisted_ = false;
    std::filesystem::path dir_;
    int copies_ = 0;
};

}  // namespace testsupport
