/*
 * Supports tests that talk HTTP: it writes the configuration, sends requests through curl and
 * answers calls from a small loopback server. Fetch gathers status, headers and body into a Reply
 * by way of two curl callbacks. FakeService runs its handler on its own thread and records request
 * targets under a mutex, which Targets also takes to copy them out.
 */
#include "tests/syslog/syslog_env.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "db/database.h"
#include "tests/support/schema.h"

namespace syslogtest {
namespace {

// HTTP header names ignore case. The cast to unsigned char keeps tolower defined for bytes above
// 127.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// curl may deliver a body in several pieces, so each is appended. Returning a count other than s *
// n would make curl abort the transfer.
size_t OnBody(char* p, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, s * n);
    return s * n;
}

// Called for one header line at a time; a line without a colon, such as the blank one at the end,
// is skipped. Splitting at the first colon keeps later ones, so "X-Time: 10:30" gives "10:30".
size_t OnHeader(char* p, size_t s, size_t n, void* out) {
    std::string line(p, s * n);
    auto* r = static_cast<Reply*>(out);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        r->headers.emplace_back(line.substr(0, colon), value);
    }
    return s * n;
}

}  // namespace

const testsupport::ScratchDb& Db() { return testsupport::SchemaDb(); }

const std::string& RedisPrefix() {
    // Built on first use and kept for the process, so repeated Configure calls write the same
    // prefix.
    static const std::string prefix = testsupport::UniqueName("syslogtest:");
    return prefix;
}

void Configure(const std::string& extraYaml, const std::string& dbName) {
    testsupport::WriteTestConfig(dbName.empty() ? Db().Name() : dbName, RedisPrefix(),
                                 "jwt:\n  sign: \"syslog-test-console-signing-key-0123456789\"\n"
                                 "jwtmall:\n  sign: \"syslog-test-mall-signing-key-0123456789abcd\"\n" +
                                     extraYaml);
    // A local static is initialised once, so the first call reloads the database after the config
    // is written; later calls rewrite the config without another reload.
    static bool reloaded = [] {
        db::DB().Reload();
        return true;
    }();
    (void)reloaded;
}

// The first match wins when a header repeats. An absent header and an empty one both give an empty
// string.
std::string Reply::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (SameName(n, name)) return v;
    return {};
}

Reply Fetch(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
            const std::string& body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    Reply r;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // An empty POST also sets these, so curl sends a zero-length body instead of asking its read
    // callback for one. The explicit size lets the body hold zero bytes.
    if (!body.empty() || method == "POST") {
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &r);
    CURLcode rc = curl_easy_perform(c.get());
    // Freed before the check so that the throw does not leak the list. An HTTP error such as 404
    // does not throw; it comes back in status.
    curl_slist_free_all(list);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("fetch ") + url + ": " + curl_easy_strerror(rc));
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

FakeService::FakeService(std::function<std::string(const std::string&)> handler)
    : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero, so the kernel picks a free one, which getsockname reads back below.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
        throw std::runtime_error("fake service: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit brings the loop back to stop_ when no client connects; a blocking
            // accept would leave the destructor waiting in join.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buf[2048];
            // One recv may return only part of the head, so pieces are joined until the blank line
            // arrives or the peer closes.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6
            // characters from 4: "/a?b=1".
            size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
            std::string target = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
            {
                // Recorded before the reply is sent, so a client that has its answer finds the
                // target in Targets. The lock is released before the handler runs.
                std::lock_guard lk(mu_);
                targets_.push_back(target);
            }
            std::string body = handler_(target);
            std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    });
}

FakeService::~FakeService() {
    // The thread must finish before the socket closes, since its loop still polls and accepts on
    // fd_.
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<std::string> FakeService::Targets() {
    std::lock_guard lk(mu_);
    return targets_;
}

// Binding to port zero makes the kernel choose a free port. The socket never listens and is closed
// before the number is returned.
int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace syslogtest
