// The one client of outside HTTP services (the operator's version service, the store-service
// platform, payment and logistics gateways, ...), over libcurl. A call is one exchange with a
// time-out for the whole of it; redirects are not followed and only http and https are spoken.
//
//   httpclient::Request req;
//   req.method = "POST";
//   req.url = base + "/v1/open/upgrade/check";
//   req.headers.push_back({"Content-Type", "application/json"});
//   req.body = R"({"current_version":"v1.0.0"})";
//   httpclient::Response res = httpclient::Do(req);   // throws httpclient::Error
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace httpclient {

// The exchange did not complete: a bad URL, no connection, a time-out, a broken reply.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;        // sent as it is (also with GET when not empty)
    long timeoutMs = 10000;  // the whole exchange, connecting included
};

struct Response {
    long status = 0;
    std::vector<Header> headers;
    std::string body;

    // The first header of that name (letter case ignored).
    std::optional<std::string> Get(std::string_view name) const;
};

// Sends the request and reads the whole reply, whatever its status. Throws Error when the
// exchange fails.
Response Do(const Request& request);

// POST of a JSON text with "Content-Type: application/json".
Response PostJson(const std::string& url, std::string body, long timeoutMs);

}  // namespace httpclient
