// The one client of outside HTTP services (store-service platform, object storage, version
// service, ...), over libcurl. A call is synchronous and has a time-out for the whole exchange.
//
//   httpclient::Request req{"POST", base + "/v1/x", {{"Content-Type", "application/json"}}, body};
//   req.timeout = std::chrono::seconds(5);
//   httpclient::Response res = httpclient::Do(req);   // throws httpclient::Error on transport failure
//
// Any HTTP status is an answer; only a failure to build, send or receive throws.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace httpclient {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    // Longest wait for the connection (TCP and TLS); 0: libcurl's own limit, within `timeout`.
    std::chrono::milliseconds connectTimeout{0};
    // false: "Connection: close" is sent and the connection is never reused.
    bool keepAlive = true;
    // Where this request alone connects: "host:port:address:port" entries, ahead of the
    // process's routing (which may still move a pinned address:port on, as tests do). Used to
    // send a request to the very address a check approved.
    std::vector<std::string> connectTo;
};

struct Response {
    long status = 0;
    Headers headers;  // names as sent by the peer
    std::string body;

    // The first header of that name (case-insensitive); empty when absent.
    std::string Header(std::string_view name) const;
};

// The exchange failed (connect, TLS, time-out, ...); the text is libcurl's.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exchange failed before any of the request was written (no connection, TLS refused, ...):
// the peer cannot have acted on it.
class NotSentError : public Error {
public:
    using Error::Error;
};

Response Do(const Request& req);

// POST of a JSON text with "Content-Type: application/json" and a time-out for the whole exchange.
Response PostJson(const std::string& url, std::string body, long timeoutMs);

// Process-wide routing for every request: "host:port:connect-host:connect-port" entries (a host
// name is reached at another address, the URL and TLS name stay) and, when set, the trusted CA
// certificates in PEM in place of the system's. Tests point service host names at their
// loopback fakes with these; production leaves them empty.
struct Routing {
    std::vector<std::string> connectTo;
    std::string caPem;
};
void SetRouting(Routing r);
// The "host:port:address:port" entries a connection made with these pins uses: each pin with
// its address:port moved on by a routing entry for it, then the routing's own entries. For the
// transports besides Do (mail) that must honour the same pins and routing.
std::vector<std::string> ConnectEntries(const std::vector<std::string>& pins);

// Percent-encodes every byte except unreserved characters (and "/" when keepSlash).
std::string UrlEncode(std::string_view text, bool keepSlash = false);

}  // namespace httpclient
