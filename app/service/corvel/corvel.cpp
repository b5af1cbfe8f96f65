/*
 * Turns typed records into JSON POSTs to the payment gateway and its replies back into records.
 * NewClient folds the options into a DialSettings and copies the result into a Client. Payment,
 * Refund and GetPayWays go through exchange, which encodes the request, has doRequestWithToken
 * obtain a token if none is held, decodes the reply and throws Refusal when its code is not 0. The
 * token request goes straight to doRequest, since it must work before a token exists.
 */
#include "app/service/corvel/corvel.h"

#include <stdexcept>
#include <utility>

#include "utility/record/record_json.h"

namespace corvel {

httpclient::Response Transport::Do(httpclient::Request req) const {
    req.timeout = timeout;
    // Connecting may not outlast the whole exchange: with a timeout of 5 s the default connect
    // limit of 10 s drops to 5 s, with 30 s it stays at 10 s.
    req.connectTimeout = connectTimeout < timeout ? connectTimeout : timeout;
    return httpclient::Do(req);
}

std::shared_ptr<Transport> NewHTTPClient(std::chrono::milliseconds timeout) {
    auto c = std::make_shared<Transport>();
    c->timeout = timeout;
    return c;
}

std::shared_ptr<const ClientOption> WithHTTPClient(std::shared_ptr<Transport> c) {
    auto o = std::make_shared<httpClientOption>();
    o->HttpClient = std::move(c);
    return o;
}

std::shared_ptr<const ClientOption> WithURL(std::string url) {
    auto o = std::make_shared<urlOption>();
    o->URL = std::move(url);
    return o;
}

std::shared_ptr<const ClientOption> WithInstantAuth(std::string appId, std::string appSecret) {
    auto o = std::make_shared<instantAuthOption>();
    o->AppID = std::move(appId);
    o->AppSecret = std::move(appSecret);
    return o;
}

Client NewClient(const ::model::Context& ctx, const ClientOptions& opts) {
    DialSettings s;
    // Options run in list order, so a later one overrides an earlier one for the same setting;
    // null entries are skipped.
    for (const auto& o : opts)
        if (o) o->Apply(s);
    Client c;
    c.ctx_ = &ctx;
    c.url_ = s.URL;
    c.httpClient_ = s.HTTPClient;
    c.accessToken_ = s.AccessToken;
    c.appID_ = s.AppID;
    c.appSecret_ = s.AppSecret;
    return c;
}

namespace {

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
// throw; the indent of -1 keeps the text on one line.
std::string JsonText(const rec::Json& j) {
    return j.dump(-1, ' ', false, rec::Json::error_handler_t::replace);
}

// Decodes a reply body into its record; throws with the decoding failure.
template <class Res>
void DecodeReply(const std::string& body, Res& res) {
    rec::Json j;
    try {
        j = rec::Json::parse(body);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot decode reply: ") + e.what());
    }
    // Valid JSON such as [] or null parses without error, so the shape is tested separately.
    if (!j.is_object()) throw std::runtime_error("cannot decode reply: not a JSON object");
    auto r = rec::Decode(j, res, rec::DecodeOptions{false});
    if (!r) throw std::runtime_error("cannot decode reply: " + r.error);
}

}  // namespace

std::string Client::doRequest(const std::string& path, const std::string& body,
                              const std::string& authorization) {
    httpclient::Request req;
    req.method = "POST";
    req.url = url_ + path;
    req.body = body;
    req.headers.emplace_back("Content-Type", "application/json");
    if (!authorization.empty()) req.headers.emplace_back("Authorization", authorization);
    return httpClient_->Do(std::move(req)).body;
}

std::string Client::doRequestWithToken(const std::string& path, const std::string& body) {
    if (!httpClient_) throw std::runtime_error("http client is must for DialSettings");
    if (accessToken_.empty() && (appID_.empty() || appSecret_.empty()))
        throw std::runtime_error("access_token is must for DialSettings");
    // The token is stored only after GetAccessToken returns, so a failed fetch leaves it empty and
    // the next call tries again.
    if (accessToken_.empty()) accessToken_ = GetAccessToken().Token;
    return doRequest(path, body, "Bearer " + accessToken_);
}

// Hands the token to the caller without storing it; doRequestWithToken and Authorize do the
// storing.
model::AccessToken Client::GetAccessToken() {
    if (!httpClient_) throw std::runtime_error("http client is must for DialSettings");
    model::GetAccessTokenReq req{appID_, appSecret_};
    // The empty last argument makes doRequest leave out the Authorization header.
    std::string body = doRequest("/v1/open/merchant/authorize", JsonText(rec::ToJson(req)), "");
    model::GetAccessTokenRes res;
    DecodeReply(body, res);
    if (res.Code != 0) throw Refusal(res.Msg);
    return res.Data;
}

void Client::Authorize() {
    if (!accessToken_.empty()) return;
    if (appID_.empty() || appSecret_.empty())
        throw std::runtime_error("access_token is must for DialSettings");
    accessToken_ = GetAccessToken().Token;
}

template <class Res, class Req>
Res Client::exchange(const std::string& path, const Req& req) {
    std::string body = doRequestWithToken(path, JsonText(rec::ToJson(req)));
    Res res;
    DecodeReply(body, res);
    // Error() returns a temporary that lives to the end of this statement, long enough for Refusal
    // to copy its text.
    if (!res.Ok()) throw Refusal(res.Error().what());
    return res;
}

model::PaymentRes Client::Payment(const model::PaymentReq& req) {
    return exchange<model::PaymentRes>("/v1/api/order/payment", req);
}

model::RefundRes Client::Refund(const model::RefundReq& req) {
    return exchange<model::RefundRes>("/v1/api/order/refund", req);
}

model::GetPayWaysRes Client::GetPayWays(const model::GetPayWaysReq& req) {
    return exchange<model::GetPayWaysRes>("/v1/api/payway/get", req);
}

}  // namespace corvel
