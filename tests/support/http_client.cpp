/*
 * Writes literal request bytes to a server on the loopback address and parses what comes back into
 * a Reply. Serialize turns a Request into bytes, a Connection sends them and reads one reply at a
 * time, and Send joins the two on a connection used for a single exchange. Bytes received past the
 * end of a framed reply stay in the connection's buffer, and the next Read starts with them. A
 * failed connect throws, while a reply that is cut short comes back with ok still false.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "utility/stringutil/stringutil.h"

namespace httptest {
namespace {

bool IEquals(std::string_view a, std::string_view b) { return stringutil::EqualFold(a, b); }

}  // namespace

std::string Reply::Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (IEquals(k, name)) return v;
    return {};
}

bool Reply::HasHeader(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (IEquals(k, name)) return true;
    return false;
}

Connection::Connection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

void Connection::SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE, which would end the test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may close early (413); the reply is read next
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

Reply Connection::Read(bool headOnly) {
    Reply r;
    auto fill = [&]() {
        pollfd p{fd_, POLLIN, 0};
        // A silent server makes the read fail after 10 seconds; the limit applies to each wait,
        // not to the whole reply.
        if (::poll(&p, 1, 10000) <= 0) return false;
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf_.append(tmp, static_cast<size_t>(n));
        return true;
    };
    size_t headEnd;
    while ((headEnd = buf_.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return r;
    std::string head = buf_.substr(0, headEnd);
    buf_.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    // The code sits behind "HTTP/1.1 ", at offset 9, so "HTTP/1.1 200 OK" gives 200; twelve
    // characters are the least that hold its three digits.
    if (statusLine.size() < 12) return r;
    r.status = std::stoi(statusLine.substr(9, 3));
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        std::string line = head.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            r.headers.emplace_back(line.substr(0, colon), v);
        }
        if (e == std::string::npos) break;
        pos = e + 2;
    }
    std::string len = r.Header("Content-Length");
    // The bytes behind the interim head are still in buf_, so the nested call parses the next
    // reply from there.
    if (r.status == 100) {  // an interim reply: the real one follows
        return Read(headOnly);
    }
    if (headOnly) {
        r.ok = true;
        return r;
    }
    if (r.Header("Transfer-Encoding") == "chunked") {
        // Chunks up to the last (size 0) one; a connection that ends before it is no reply.
        while (true) {
            size_t lineEnd;
            while ((lineEnd = buf_.find("\r\n")) == std::string::npos)
                if (!fill()) return r;
            size_t n = std::stoul(buf_.substr(0, lineEnd), nullptr, 16);
            // The size line, its CRLF, the data and the closing CRLF must all be buffered before
            // the chunk is cut out. For "5\r\nhello\r\n" lineEnd is 1 and n is 5, so 10 bytes are
            // needed.
            while (buf_.size() < lineEnd + 2 + n + 2)
                if (!fill()) return r;
            r.body.append(buf_, lineEnd + 2, n);
            buf_.erase(0, lineEnd + 2 + n + 2);
            if (n == 0) break;
        }
    } else if (!len.empty()) {
        size_t n = std::stoul(len);
        while (buf_.size() < n)
            if (!fill()) return r;
        r.body = buf_.substr(0, n);
        buf_.erase(0, n);
    } else {
        // Without a length or chunks the body runs until fill fails, so a server that keeps the
        // connection open makes this wait out the poll limit.
        while (fill()) {
        }
        r.body = std::move(buf_);
        buf_.clear();
    }
    r.ok = true;
    return r;
}

std::string Serialize(const Request& r) {
    std::string out = r.method + " " + r.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    // POST and PUT announce even an empty body, as "Content-Length: 0"; a GET without a body sends
    // no such header.
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT")
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (!r.keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    out += r.body;
    return out;
}

Reply Send(uint16_t port, const Request& r) {
    Connection c(port);
    return c.RoundTrip(Serialize(r));
}

}  // namespace httptest
