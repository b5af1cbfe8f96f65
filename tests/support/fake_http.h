// A fake outside HTTP service on loopback (kernel-chosen port), over TLS with a self-signed
// certificate made at start, or plain. It records every request and answers through the
// test's handler; a reply may hang (no answer until the server stops) to test time-outs.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpExchange {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(std::string_view name) const;  // case-insensitive; empty when absent
};

struct HttpReply {
    HttpReply() = default;
    HttpReply(int st, std::string b) : status(st), body(std::move(b)) {}
    // No answer until the server stops.
    static HttpReply Hang() {
        HttpReply r;
        r.hang = true;
        return r;
    }

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool hang = false;
};

class FakeHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpExchange&)>;
    // `names`: host names the certificate is valid for (besides localhost and 127.0.0.1).
    explicit FakeHttpServer(Handler handler, bool tls = true, std::vector<std::string> names = {});
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;
    const std::string& CertPem() const { return certPem_; }
    std::vector<HttpExchange> Requests() const;

private:
    struct Tls;
    void Accept();
    void Serve(int fd);

    Handler handler_;
    std::unique_ptr<Tls> tls_;
    std::string certPem_;
    int listenFd_ = -1;
    int port_ = 0;
    bool stop_ = false;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<HttpExchange> requests_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A loopback port on which nothing listens (bound, then closed).
int UnusedPort();

}  // namespace testsupport
