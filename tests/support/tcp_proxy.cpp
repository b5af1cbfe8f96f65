/*
 * Runs one thread that moves bytes between accepted clients and the target service, polling a wake
 * pipe, the listening socket and both ends of each connection. Cut, Resume and the destructor
 * leave those connections to the thread: they set a flag and write a byte to the pipe, and the
 * thread sees the change at the top of its next round. Cut and Resume return only after that.
 */
#include "tests/support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/private_redis.h"

namespace testsupport {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int Listen(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        // Kept before close, which may overwrite errno.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("tcp proxy: cannot listen on port " + std::to_string(port) + ": " +
                                 std::strerror(err));
    }
    return fd;
}

// Writes all of buf; false when the peer is gone.
bool WriteAll(int fd, const char* buf, ssize_t n) {
    while (n > 0) {
        // send may take only part: of 10 bytes with 4 taken, the next round sends the other 6.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process.
        ssize_t w = ::send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (w <= 0) return false;
        buf += w;
        n -= w;
    }
    return true;
}

}  // namespace

TcpProxy::TcpProxy(uint16_t targetPort) : targetPort_(targetPort), port_(FreePort()) {
    if (::pipe(wake_) != 0) throw std::runtime_error("tcp proxy: pipe failed");
    // Started last, since the loop polls the pipe from its first round.
    thread_ = std::thread([this] { Loop(); });
}

TcpProxy::~TcpProxy() {
    // The flag goes before the wake byte, as the loop sleeps in poll without a timeout and checks
    // the flag only between rounds. The pipe is closed after the join because the loop still reads
    // it until then.
    stop_ = true;
    Wake();
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TcpProxy::Wake() const {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void TcpProxy::Cut() { Set(true); }

void TcpProxy::Resume() { Set(false); }

void TcpProxy::Set(bool cut) {
    std::unique_lock lock(mu_);
    cut_ = cut;
    applied_ = false;
    Wake();
    // Waiting releases mu_, which the loop needs to take the change over.
    cv_.wait(lock, [this] { return applied_; });
}

void TcpProxy::Loop() {
    // The port stays bound through a cut (another socket could take it as its own ephemeral port
    // otherwise): a connection made meanwhile is accepted and reset at once.
    const int listenFd = Listen(port_);
    std::vector<std::pair<int, int>> pairs;  // client, service
    auto closeAll = [&] {
        for (auto [c, s] : pairs) {
            ::close(c);
            ::close(s);
        }
        pairs.clear();
    };
    bool cut = false;
    while (!stop_) {
        {
            std::lock_guard lock(mu_);
            // Only the step from forwarding to cut closes the pairs, and it does so before
            // applied_ is set, so they are gone when Cut returns.
            if (cut_ && !cut) closeAll();
            cut = cut_;
            if (!applied_) {
                applied_ = true;
                cv_.notify_all();
            }
        }
        // Slots 0 and 1 are the pipe and the listener; pair i has its client at 2 + 2i and its
        // service at 3 + 2i, so pair 1 sits at 4 and 5. The forwarding below relies on this
        // layout.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (auto [c, s] : pairs) {
            fds.push_back({c, POLLIN, 0});
            fds.push_back({s, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char buf[64];
            [[maybe_unused]] ssize_t n = ::read(wake_[0], buf, sizeof buf);
        }
        if (fds[1].revents & POLLIN) {
            int c = ::accept(listenFd, nullptr, nullptr);
            // During a cut no socket to the service is opened, which sends the new client to the
            // reset branch.
            int s = cut || c < 0 ? -1 : ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = Loopback(targetPort_);
            if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                pairs.emplace_back(c, s);
            } else {
                if (c >= 0) {
                    // Lingering with a time of zero makes close send a reset rather than an
                    // orderly end.
                    linger reset{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    ::close(c);
                }
                if (s >= 0) ::close(s);
            }
        }
        std::vector<std::pair<int, int>> alive;
        for (size_t i = 0; i < pairs.size(); ++i) {
            auto [c, s] = pairs[i];
            bool ok = true;
            for (size_t side = 0; side < 2 && ok; ++side) {
                const size_t at = 2 + 2 * i + side;
                if (at >= fds.size()) break;  // accepted in this round: polled from the next
                const pollfd& p = fds[at];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
                // End of stream or an error on either side drops both; there is no half-closed
                // state.
                ok = n > 0 && WriteAll(side == 0 ? s : c, buf, n);
            }
            if (ok) {
                alive.emplace_back(c, s);
            } else {
                ::close(c);
                ::close(s);
            }
        }
        pairs = std::move(alive);
    }
    closeAll();
    ::close(listenFd);
}

}  // namespace testsupport
