/*
 * Sends form posts that carry an access token, fetching the token only when the process holds no
 * live one. DoRequest takes the token reply from the cache or from FetchToken, builds the
 * Authorization header from it and passes the answer's body to the decoder. The cache's mutex
 * covers single calls, not the whole look-up, fetch and store, so threads that miss together each
 * fetch a token and the last one stored stays.
 */
#include "app/domain/transportdomain/dovra/dovra.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/timeutil/timeutil.h"

namespace dovra {
namespace {

constexpr const char* kTokenKey = "access_token";

// A form POST on a connection of its own, the server's certificate verified.
httpclient::Response PostForm(const std::string& url, const std::map<std::string, std::string>& data,
                              httpclient::Headers headers) {
    httpclient::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = std::move(headers);
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    req.body = FormBody(data);
    req.timeout = std::chrono::seconds(10);
    req.connectTimeout = std::chrono::seconds(5);
    req.keepAlive = false;
    return httpclient::Do(req);
}

OauthResponse FetchToken() {
    httpclient::Response res;
    // The configuration reads and the post share this try, so a transport failure here loses its
    // httpclient::Error type, while one in DoRequest's own post keeps it.
    try {
        res = PostForm(cfgutil::Get("dOvra.tokenUrl"),
                       {{"client_id", cfgutil::Get("dOvra.clientId")},
                        {"client_secret", cfgutil::Get("dOvra.clientSecret")}},
                       {});
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("failed to get access_token:") + e.what());
    }
    OauthResponse token;
    if (auto r = rec::FromJsonText(res.body, token, rec::DecodeOptions{false}); !r)
        throw std::runtime_error("failed to parse access_token:" + r.error);
    // Only a granted token is kept, and no longer than the service lets it live.
    if (token.Code == 0 && !token.Rlt.Token.empty()) {
        // An ExpiresIn of 600 is kept for 600 seconds, 7200 is cut to 3600, and 0 or less counts
        // as not given and also yields 3600.
        int64_t life =
            token.Rlt.ExpiresIn > 0 ? std::min(token.Rlt.ExpiresIn, kTokenLifeSeconds) : kTokenLifeSeconds;
        Tokens().Set(kTokenKey, rec::ToJson(token).dump(), life);
    }
    return token;
}

}  // namespace

std::optional<std::string> TokenCache::Get(const std::string& key) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    // The end is exclusive: an entry set at 1000 for 600 seconds is still served at 1599 and
    // dropped by the first look-up from 1600 on.
    if (timeutil::NowUTC().unix >= it->second.expiresAt) {
        entries_.erase(it);
        return std::nullopt;
    }
    return it->second.value;
}

void TokenCache::Set(const std::string& key, std::string value, int64_t lifeSeconds) {
    std::lock_guard lk(mu_);
    entries_[key] = Entry{std::move(value), timeutil::NowUTC().unix + lifeSeconds};
}

void TokenCache::Clear() {
    std::lock_guard lk(mu_);
    entries_.clear();
}

TokenCache& Tokens() {
    // Built on the first call, which C++ makes thread-safe, and shared by every later caller.
    static TokenCache cache;
    return cache;
}

// The map's order sets the order of the pairs: b=2 and a=1 come out as "a=1&b=2". No data gives an
// empty body.
std::string FormBody(const std::map<std::string, std::string>& data) {
    std::string out;
    for (const auto& [k, v] : data) {
        if (!out.empty()) out += '&';
        out += httpclient::UrlEncode(k) + "=" + httpclient::UrlEncode(v);
    }
    return out;
}

void DoRequest(const model::Context&, const std::string& url, const std::map<std::string, std::string>& data,
               const Decoder& decode) {
    OauthResponse token;
    auto cached = Tokens().Get(kTokenKey);
    if (!cached || cached->empty()) {
        token = FetchToken();
    } else if (!rec::FromJsonText(*cached, token, rec::DecodeOptions{false})) {
        throw std::runtime_error("wrong token");
    }
    httpclient::Response res =
        PostForm(url, data, {{"Authorization", token.Rlt.TokenType + " " + token.Rlt.Token}});
    // Without a decoder the body is ignored; with one, an empty string means success and other
    // text is thrown.
    if (!decode) return;
    if (std::string err = decode(res.body); !err.empty()) throw std::runtime_error(err);
}

}  // namespace dovra
