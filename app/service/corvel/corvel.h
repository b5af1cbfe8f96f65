// The payment gateway's merchant API: a token from the application id and secret, then
// payments, refunds and the pay-way list, each a JSON POST with "Authorization: Bearer <token>".
//
//   auto c = corvel::NewClient(ctx, {corvel::WithHTTPClient(corvel::NewHTTPClient(5s)),
//                                    corvel::WithURL(baseUrl), corvel::WithInstantAuth(id, secret)});
//   corvel::model::PaymentRes res = c.Payment(req);
//
// A client fetches its token on its first authorised call and keeps it for its whole life; it is
// not meant for two threads at once. Failures are plain errors (std::runtime_error): the
// gateway's "msg" as it came (as Refusal), the transport failure (httpclient::Error) or the JSON
// decoding failure. The HTTP status of a reply is not examined.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/service/corvel/model/model.h"
#include "utility/httpclient/httpclient.h"

namespace corvel {

// The gateway answered and refused (a "code" other than 0): its "msg" as it came.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HTTP client requests are sent with: the time-outs of every exchange (the default one
// included), TLS certificates verified.
struct Transport {
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    httpclient::Response Do(httpclient::Request req) const;
};
// A client whose exchanges end after `timeout` (connecting within it as well).
std::shared_ptr<Transport> NewHTTPClient(std::chrono::milliseconds timeout);

// The gateway's base URL when none is given.
inline constexpr const char* kDefaultURL = "http://127.0.0.1:9090";

struct DialSettings {
    std::shared_ptr<Transport> HTTPClient = std::make_shared<Transport>();
    std::string AccessToken;
    std::string AppID, AppSecret;
    std::string URL = kDefaultURL;
};

class ClientOption {
public:
    virtual ~ClientOption() = default;
    // Changes the settings; throws when the option cannot apply.
    virtual void Apply(DialSettings& s) const = 0;
};
using ClientOptions = std::vector<std::shared_ptr<const ClientOption>>;

struct httpClientOption : ClientOption {
    std::shared_ptr<Transport> HttpClient;
    void Apply(DialSettings& s) const override { s.HTTPClient = HttpClient; }
};
struct urlOption : ClientOption {
    std::string URL;
    void Apply(DialSettings& s) const override { s.URL = URL; }
};
struct instantAuthOption : ClientOption {
    std::string AppID, AppSecret;
    void Apply(DialSettings& s) const override {
        s.AppID = AppID;
        s.AppSecret = AppSecret;
    }
};

std::shared_ptr<const ClientOption> WithHTTPClient(std::shared_ptr<Transport> c);
// The base URL, without a trailing "/": paths are appended as they are.
std::shared_ptr<const ClientOption> WithURL(std::string url);
std::shared_ptr<const ClientOption> WithInstantAuth(std::string appId, std::string appSecret);

// The client as the token exchange sees it.
class AuthClient {
public:
    virtual ~AuthClient() = default;
    // POST "/v1/open/merchant/authorize" with the application id and secret, no authorisation.
    virtual model::AccessToken GetAccessToken() = 0;
};

class Client : public AuthClient {
public:
    // POST "/v1/api/order/payment".
    model::PaymentRes Payment(const model::PaymentReq& req);
    // POST "/v1/api/order/refund".
    model::RefundRes Refund(const model::RefundReq& req);
    // POST "/v1/api/payway/get".
    model::GetPayWaysRes GetPayWays(const model::GetPayWaysReq& req);
    model::AccessToken GetAccessToken() override;
    // Fetches the token now (when the client has none) and keeps it for the later calls.
    void Authorize();

    const std::string& URL() const { return url_; }

private:
    friend Client NewClient(const ::model::Context& ctx, const ClientOptions& opts);
    Client() = default;

    // The reply body of a POST of `body` to base URL + path.
    std::string doRequest(const std::string& path, const std::string& body, const std::string& authorization);
    std::string doRequestWithToken(const std::string& path, const std::string& body);
    template <class Res, class Req>
    Res exchange(const std::string& path, const Req& req);

    const ::model::Context* ctx_ = nullptr;  // kept, requests are not bound to it
    std::string url_;
    std::shared_ptr<Transport> httpClient_;
    std::string accessToken_;
    std::string appID_, appSecret_;
};

// Starts from the defaults of DialSettings and applies the options in order.
Client NewClient(const ::model::Context& ctx, const ClientOptions& opts);

}  // namespace corvel
