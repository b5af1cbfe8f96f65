/*
 * Sends the OAuth token grants and the Search Console requests to Google and turns the replies
 * into the program's records. Both grants go through Grant, which posts the form once or twice and
 * yields a token or throws. The SearchConsole methods build a path and body and hand them to Call,
 * which renews the token first when needed and returns the text of a 2xx reply. Where a reply is
 * read, one that is not a JSON object is an error, while a missing or mistyped field reads as
 * empty or 0. A renewed token stays in token_ for later calls on the same object and is not handed
 * back to the caller.
 */
#include "app/logic/admin/google/client.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/timeutil/timeutil.h"

namespace logic::admin::google {
namespace {

using Json = nlohmann::json;

// An access token this close to its expiry counts as expired.
constexpr int64_t kExpiryDelta = 10;

// Trailing slashes are cut from the setting and the default alike, because the paths appended to
// the result begin with one.
std::string Base(std::string_view key, std::string_view dflt) {
    std::string v = cfgutil::Get(key);
    if (v.empty()) v = std::string(dflt);
    while (!v.empty() && v.back() == '/') v.pop_back();
    return v;
}

// The limit, 10000 ms unless set, applies to each request by itself. One Call can send three: two
// posts of a refresh grant, then the API request.
std::chrono::milliseconds Timeout() {
    return std::chrono::milliseconds(cfgutil::GetInt("oauth.timeoutMs", 10000));
}

std::string TokenUrl() {
    return Base("oauth.google.tokenBase", "https://oauth2.googleapis.com") + std::string(kTokenPath);
}

std::string ApiBase() {
    return Base("oauth.google.searchConsoleBase", "https://searchconsole.googleapis.com");
}

// An absent, null or non-string field gives an empty text instead of nlohmann's type error, so
// callers test for emptiness and need no handler.
std::string Text(const Json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whole and fractional numbers are both accepted. Anything else gives 0, so an absent metric
// cannot be told from a real zero.
double Number(const Json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_number() ? it->get<double>() : 0;
}

// Google sends int64 values as decimal texts.
int64_t Int64(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) return 0;
    // Plain JSON integers are taken as well, since expires_in is read through here and normally
    // comes as a number.
    if (it->is_number_integer()) return it->get<int64_t>();
    // "3599" gives 3599. A text that does not start with a number, or is beyond the int64 range,
    // makes stoll throw and reads as 0.
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// The form is taken by value: the credentials are appended to this copy, and the text Grant holds
// stays clean for its second attempt.
httpclient::Response PostToken(const OauthClient& client, std::string form, bool basic) {
    httpclient::Request req;
    req.method = "POST";
    req.url = TokenUrl();
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    if (basic) {
        // Id and secret are encoded before they are joined, so a ':' inside either is not taken
        // for the separator: "a:b" goes in as "a%3Ab".
        req.headers.emplace_back(
            "Authorization", "Basic " + utility::Base64Encode(httpclient::UrlEncode(client.ClientId) + ":" +
                                                              httpclient::UrlEncode(client.ClientSecret)));
    } else {
        form += "&client_id=" + httpclient::UrlEncode(client.ClientId) +
                "&client_secret=" + httpclient::UrlEncode(client.ClientSecret);
    }
    req.body = std::move(form);
    req.timeout = Timeout();
    return httpclient::Do(req);
}

// One grant, the credentials in the Basic header and, when the endpoint refuses that, in the form.
service::admin::GoogleToken Grant(const OauthClient& client, const std::string& form) {
    httpclient::Response res = PostToken(client, form, true);
    // Any status outside 200..299 leads to the second post, not only a refusal of the header. From
    // here on only the second reply counts, also for the error text.
    if (res.status < 200 || res.status > 299) res = PostToken(client, form, false);
    // With exceptions off, a body that is not JSON becomes a discarded value and is_object() is
    // false. An HTML error page therefore still ends in the status message below.
    Json j = Json::parse(res.body, nullptr, false);
    if (res.status < 200 || res.status > 299) {
        // Only the short error code joins the status, as in "oauth2: cannot fetch token: 400
        // invalid_grant". The rest of the body is not quoted.
        std::string reason = j.is_object() ? Text(j, "error") : std::string();
        throw std::runtime_error("oauth2: cannot fetch token: " + std::to_string(res.status) +
                                 (reason.empty() ? "" : " " + reason));
    }
    if (!j.is_object()) throw std::runtime_error("oauth2: cannot fetch token: undecodable reply");
    service::admin::GoogleToken t;
    t.AccessToken = Text(j, "access_token");
    t.TokenType = Text(j, "token_type");
    t.RefreshToken = Text(j, "refresh_token");
    if (t.AccessToken.empty()) throw std::runtime_error("oauth2: server response missing access_token");
    // expires_in is a lifetime, not a moment: 3600 received at second 1000 gives an expiry of
    // 4600. When it is absent or not positive, Expiry stays unset, which Call takes as a token
    // that does not expire.
    if (int64_t in = Int64(j, "expires_in"); in > 0)
        t.Expiry = utility::DateTime::FromUnix(timeutil::NowUTC().unix + in);
    return t;
}

// A site URL or feed path as one path segment.
std::string Segment(const std::string& text) { return httpclient::UrlEncode(text); }

}  // namespace

std::string AuthEndpoint() {
    return Base("oauth.google.authorizeBase", "https://accounts.google.com") + std::string(kAuthPath);
}

service::admin::GoogleToken ExchangeCode(const OauthClient& client, const std::string& code,
                                         const std::string& redirect) {
    // Both values are encoded, as a '&' or '+' in them would otherwise change the fields of the
    // form.
    return Grant(client,
                 "code=" + httpclient::UrlEncode(code) +
                     "&grant_type=authorization_code&redirect_uri=" + httpclient::UrlEncode(redirect));
}

service::admin::GoogleToken RefreshGrant(const OauthClient& client, const std::string& refreshToken) {
    service::admin::GoogleToken t =
        Grant(client, "grant_type=refresh_token&refresh_token=" + httpclient::UrlEncode(refreshToken));
    // Callers replace their whole token with this result. Without the old value carried over, the
    // next renewal would have nothing to send.
    if (t.RefreshToken.empty()) t.RefreshToken = refreshToken;
    return t;
}

SearchConsole::SearchConsole(OauthClient client, service::admin::GoogleToken token)
    : client_(std::move(client)), token_(std::move(token)) {}

// `path` is appended to the host as it is, so it must start with '/' and have its variable
// segments encoded already. An empty body sends no Content-Type.
std::string SearchConsole::Call(const std::string& method, const std::string& path, const std::string& body) {
    // With an expiry of 1000 the token counts as expired from second 990 on, which leaves time for
    // the request to arrive.
    bool expired = token_.Expiry && token_.Expiry->unix - kExpiryDelta <= timeutil::NowUTC().unix;
    // An empty access token is renewed too, so a token that holds nothing but its refresh token
    // still works.
    if (token_.AccessToken.empty() || expired) {
        if (token_.RefreshToken.empty())
            throw std::runtime_error("oauth2: token expired and refresh token is not set");
        token_ = RefreshGrant(client_, token_.RefreshToken);
    }
    httpclient::Request req;
    req.method = method;
    req.url = ApiBase() + path;
    req.headers = {{"Authorization", (token_.TokenType.empty() ? std::string("Bearer") : token_.TokenType) +
                                         " " + token_.AccessToken},
                   {"Accept", "application/json"}};
    if (!body.empty()) {
        req.headers.emplace_back("Content-Type", "application/json");
        req.body = body;
    }
    req.timeout = Timeout();
    httpclient::Response res = httpclient::Do(req);
    if (res.status < 200 || res.status > 299) {
        Json j = Json::parse(res.body, nullptr, false);
        std::string message;
        // The API wraps its errors in an object, unlike the token endpoint with its plain text.
        // The type is checked before the message is read.
        if (j.is_object() && j.contains("error") && j["error"].is_object())
            message = Text(j["error"], "message");
        throw std::runtime_error("googleapi: Error " + std::to_string(res.status) +
                                 (message.empty() ? std::string() : ": " + message));
    }
    return res.body;
}

std::vector<SiteItem> SearchConsole::SitesList() {
    Json j = Json::parse(Call("GET", "/webmasters/v3/sites", ""), nullptr, false);
    if (!j.is_object()) throw std::runtime_error("googleapi: undecodable sites list");
    std::vector<SiteItem> out;
    // A reply without siteEntry gives an empty list, not an error.
    if (auto it = j.find("siteEntry"); it != j.end() && it->is_array())
        for (const auto& e : *it)
            if (e.is_object()) out.push_back({Text(e, "permissionLevel"), Text(e, "siteUrl")});
    return out;
}

void SearchConsole::SitesAdd(const std::string& siteUrl) {
    // The site's own slashes are encoded by Segment; left bare they would split the address into
    // several path segments. The reply's body is not used.
    Call("PUT", "/webmasters/v3/sites/" + Segment(siteUrl), "");
}

dao::GetSitemapResponse SearchConsole::SitemapsList(const std::string& siteUrl, std::string& raw) {
    // `raw` is set before the text is parsed, so the caller has it even when the reply turns out
    // undecodable.
    raw = Call("GET", "/webmasters/v3/sites/" + Segment(siteUrl) + "/sitemaps", "");
    Json j = Json::parse(raw, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("googleapi: undecodable sitemaps list");
    dao::GetSitemapResponse out;
    out.Url = siteUrl;
    if (auto it = j.find("sitemap"); it != j.end() && it->is_array()) {
        for (const auto& s : *it) {
            if (!s.is_object()) continue;
            dao::Sitemap m;
            m.Path = Text(s, "path");
            m.Type = Text(s, "type");
            m.LastSubmitted = Text(s, "lastSubmitted");
            m.LastDownloaded = Text(s, "lastDownloaded");
            // The submitted counts arrive as decimal texts, hence Int64 and not Number.
            if (auto c = s.find("contents"); c != s.end() && c->is_array())
                for (const auto& e : *c)
                    if (e.is_object()) m.Contents.push_back({Int64(e, "submitted"), Text(e, "type")});
            out.Sitemap.push_back(std::move(m));
        }
    }
    return out;
}

void SearchConsole::SitemapsSubmit(const std::string& siteUrl, const std::string& feedPath) {
    Call("PUT", "/webmasters/v3/sites/" + Segment(siteUrl) + "/sitemaps/" + Segment(feedPath), "");
}

dao::SearchAnalyticsQueryResponse SearchConsole::SearchAnalyticsQuery(const std::string& siteUrl,
                                                                      const std::string& startDate,
                                                                      const std::string& endDate) {
    Json body{{"dimensions", Json::array({"QUERY"})},
              {"endDate", endDate},
              {"rowLimit", 5},
              {"searchType", "WEB"},
              {"startDate", startDate}};
    Json j = Json::parse(
        Call("POST", "/webmasters/v3/sites/" + Segment(siteUrl) + "/searchAnalytics/query", body.dump()),
        nullptr, false);
    if (!j.is_object()) throw std::runtime_error("googleapi: undecodable search analytics");
    dao::SearchAnalyticsQueryResponse out;
    out.ResponseAggregationType = Text(j, "responseAggregationType");
    if (auto it = j.find("rows"); it != j.end() && it->is_array()) {
        for (const auto& r : *it) {
            if (!r.is_object()) continue;
            dao::Rows row;
            row.Clicks = Number(r, "clicks");
            row.Ctr = Number(r, "ctr");
            row.Impressions = Number(r, "impressions");
            row.Position = Number(r, "position");
            // The keys follow the requested dimensions, so with QUERY alone the entry is the
            // search term.
            if (auto k = r.find("keys"); k != r.end() && k->is_array())
                for (const auto& key : *k)
                    if (key.is_string()) row.Keys.push_back(key.get<std::string>());
            out.Rows.push_back(std::move(row));
        }
    }
    return out;
}

std::string SearchConsole::Inspect(const std::string& siteUrl, const std::string& inspectionUrl) {
    Json body{{"inspectionUrl", inspectionUrl}, {"siteUrl", siteUrl}};
    Json j = Json::parse(Call("POST", "/v1/urlInspection/index:inspect", body.dump()), nullptr, false);
    if (!j.is_object()) throw std::runtime_error("googleapi: undecodable inspection reply");
    // Parsing and dumping again drops the reply's whitespace and sorts its keys, and makes sure
    // that what the caller stores is a JSON object.
    return j.dump();
}

}  // namespace logic::admin::google
