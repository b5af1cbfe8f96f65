#include "tests/support/fake_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "utility/stringutil/stringutil.h"

namespace testsupport {
namespace {

int ListenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

int UnusedPort() {
    int port = 0;
    ::close(ListenLoopback(port));
    return port;
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ListenLoopback(port_);
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { Serve(); });
}

FakeHttpServer::~FakeHttpServer() {
    (void)!::write(wakeFd_[1], "x", 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
}

std::vector<FakeRequest> FakeHttpServer::Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

void FakeHttpServer::SetHandler(Handler handler) {
    std::lock_guard lk(mu_);
    handler_ = std::move(handler);
}

void FakeHttpServer::Serve() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Handle(fd);
                ::close(fd);
            }
        }
    }
}

// One request per connection: the head, then a body of Content-Length bytes.
void FakeHttpServer::Handle(int fd) {
    std::string in;
    char buf[4096];
    size_t headEnd = std::string::npos;
    size_t want = 0;
    FakeRequest req;
    while (true) {
        if (headEnd != std::string::npos && in.size() >= headEnd + 4 + want) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            std::string_view head(in.data(), headEnd);
            size_t eol = head.find("\r\n");
            std::string_view first = head.substr(0, eol);
            size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            req.method = std::string(first.substr(0, sp1));
            req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
            while (eol != std::string_view::npos) {
                head.remove_prefix(eol + 2);
                eol = head.find("\r\n");
                std::string_view line = head.substr(0, eol);
                size_t colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                std::string name(line.substr(0, colon));
                std::string value(line.substr(colon + 1));
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                if (stringutil::EqualFold(name, "content-length"))
                    want = std::strtoul(value.c_str(), nullptr, 10);
                req.headers.emplace_back(std::move(name), std::move(value));
            }
        }
    }
    req.body = in.substr(headEnd + 4, want);
    Handler h;
    {
        std::lock_guard lk(mu_);
        requests_.push_back(req);
        h = handler_;
    }
    FakeReply r = h(req);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: " + r.contentType +
                      "\r\nContent-Length: " + std::to_string(r.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + r.body;
    size_t off = 0;
    while (off < out.size()) {
        ssize_t n = ::write(fd, out.data() + off, out.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

}  // namespace testsupport
