/*
 * Runs one catalogue search with values from the static settings and reduces a failure to a short
 * error text. SynAmazonPlatGoods calls SearchCatalogItems, logs the reply and answers an empty
 * list. An exception on the way passes through ErrorText, which reads the status and body back out
 * of the message, so the wording thrown by the search and the marks searched for there must change
 * together.
 */
#include "app/service/syngoods/amazon/amazon.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace syngoods::amazon {
namespace {

struct ErrorDetails {
    std::string code;
    std::string message;
    std::string details;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &ErrorDetails::code},
        rec::Field{"message", &ErrorDetails::message},
        rec::Field{"details", &ErrorDetails::details},
    };
};

struct ResponseError {
    int status_code = 0;
    std::vector<ErrorDetails> errors;
    static constexpr auto fields = std::tuple{
        rec::Field{"status_code", &ResponseError::status_code},
        rec::Field{"errors", &ResponseError::errors},
    };
};

// An unset setting and an empty one look the same here: both give the default.
std::string Setting(const char* key, const char* dflt = "") {
    std::string v = cfgutil::Get(std::string("amazon.") + key);
    return v.empty() ? std::string(dflt) : v;
}

// Our thin Selling Partner API client: a catalogue search with the access token of the
// settings (valid for the hour it is used in, so no token exchange). A reply other than 2xx
// fails with "StatusCode=<n>, Body=<body>"; a transport failure with the client's own text.
std::string SearchCatalogItems(const std::string& keyword) {
    std::string endpoint = Setting("endpoint", kDefaultEndpoint);
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    httpclient::Request req;
    req.url = endpoint + "/catalog/2022-04-01/items?keywords=" + httpclient::UrlEncode(keyword) +
              "&marketplaceIds=" + httpclient::UrlEncode(Setting("marketplaceId"));
    req.headers.emplace_back("x-amz-access-token", Setting("accessToken"));
    req.headers.emplace_back("Accept", "application/json");
    req.timeout = std::chrono::seconds(30);
    httpclient::Response res = httpclient::Do(req);
    if (res.status < 200 || res.status >= 300)
        throw std::runtime_error("StatusCode=" + std::to_string(res.status) + ", Body=" + res.body);
    return res.body;
}

}  // namespace

std::string ErrorText(std::string_view failure) {
    constexpr std::string_view kStatus = "StatusCode=", kBody = "Body=";
    // A message without the mark, such as a transport failure's own words, is replaced by the
    // fixed text and its detail is lost to the caller.
    size_t at = failure.find(kStatus);
    if (at == std::string_view::npos) return "未找到StatusCode";
    size_t bodyAt = failure.find(kBody);
    if (bodyAt == std::string_view::npos) return "未找到Body";
    int64_t status = 0;
    // Reads digits up to the first other character: "403, Body=" runs through 4, 40 and 403.
    for (size_t i = at + kStatus.size(); i < failure.size() && failure[i] >= '0' && failure[i] <= '9'; ++i)
        status = status * 10 + (failure[i] - '0');
    ResponseError err;
    // Parsing without exceptions yields a discarded value for bad JSON, which fails the is_object
    // test below.
    auto j = nlohmann::ordered_json::parse(failure.substr(bodyAt + kBody.size()), nullptr, false);
    if (!j.is_object() || !rec::Decode(j, err, rec::DecodeOptions{false})) return "解析Body失败";
    // Set after decoding, so the HTTP status wins over a status_code inside the body.
    err.status_code = static_cast<int>(status);
    return rec::ToJson(err).dump();
}

GoodsList SynAmazonPlatGoods(model::Context&, const entity::AdminSynConfig&) {
    try {
        std::string resp = SearchCatalogItems(Setting("keyword"));
        utility::Info("resp:" + resp);
        return {};
    } catch (const std::exception& e) {
        throw std::runtime_error(ErrorText(e.what()));
    }
}

}  // namespace syngoods::amazon
