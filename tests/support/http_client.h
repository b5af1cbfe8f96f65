// A small blocking HTTP/1.1 client over a raw socket: what the tests send is exactly what
// goes on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httptest {

struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool ok = false;  // a whole reply was read

    std::string Header(std::string_view name) const;  // first, ignoring case; empty when absent
    bool HasHeader(std::string_view name) const;
};

class Connection {
public:
    explicit Connection(uint16_t port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void SendRaw(std::string_view bytes);
    // Reads one reply (Content-Length framed, or up to the end of the connection); the reply
    // to a HEAD request has no body.
    Reply Read(bool head = false);
    Reply RoundTrip(std::string_view bytes) {
        SendRaw(bytes);
        return Read();
    }

private:
    int fd_ = -1;
    std::string buf_;
};

struct Request {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keepAlive = false;
};

std::string Serialize(const Request& r);
// One request on a connection of its own.
Reply Send(uint16_t port, const Request& r);

}  // namespace httptest
