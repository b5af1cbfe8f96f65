// A loopback TCP forwarder in front of a shared service (MariaDB, Redis): a test points the
// processes under test at it and then cuts it, which to them is the service going away (every
// connection dropped mid-statement, new ones reset) and coming back, while the shared service
// and the other tests using it go on undisturbed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace testsupport {

class TcpProxy {
public:
    explicit TcpProxy(uint16_t targetPort);  // listening on a free loopback port
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    uint16_t Port() const { return port_; }
    // Drops every connection and resets new ones until Resume.
    void Cut();
    // Forwards new connections again.
    void Resume();

private:
    void Loop();
    void Wake() const;
    // Cut or Resume: waits until the loop has acted on it.
    void Set(bool cut);

    uint16_t targetPort_;
    uint16_t port_ = 0;
    int wake_[2] = {-1, -1};
    std::mutex mu_;
    std::condition_variable cv_;
    bool cut_ = false;
    bool applied_ = true;  // the loop has acted on the last Cut or Resume
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
