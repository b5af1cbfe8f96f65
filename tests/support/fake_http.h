// A fake outside HTTP service on loopback (a kernel-chosen port): it answers every request
// with what the test's handler returns and keeps the requests it received.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct FakeRequest {
    std::string method;
    std::string target;  // path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;
    explicit FakeHttpServer(Handler handler);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<FakeRequest> Requests() const;
    void SetHandler(Handler handler);

private:
    void Serve();
    void Handle(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<FakeRequest> requests_;
    std::thread thread_;
};

// A loopback port on which nothing listens (bound, then closed).
int UnusedPort();

}  // namespace testsupport
