/*
 * Signs storefront members in through Google, Microsoft and WeChat accounts. A start function
 * checks that the return address belongs to a shop, keeps the sign-in's details in Redis under a
 * random state and builds the provider's authorization address. The matching callback takes that
 * state back once, trades the code for the provider's user id, and lets SignIn find or register
 * the member before a member token is issued. InitOauth must have run first, because until then
 * the shared provider configuration is disabled and the flows refuse to start.
 */
#include "app/logic/mall/oauth/oauth.h"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app/com/qrcode/qrcode.h"
#include "app/dao/mall_oauth_google.h"
#include "app/dao/mall_oauth_microsoft.h"
#include "app/dao/mall_oauth_wechat.h"
#include "app/service/admin/config.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/redisservice.h"
#include "db/error.h"
#include "internal/http/request.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/charset/charset.h"
#include "utility/base64.h"
#include "utility/guid.h"
#include "utility/httpclient/httpclient.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::mall {

// SignIn depends on an unknown id surfacing as xerror::NO_DATA: that error is what sends it on to
// the e-mail lookup and the registration.
entity::MallOauthGoogle sGoogle::ReadByThirdUserid(model::Context& ctx, std::string_view id) {
    const auto& c = dao::MallOauthGoogle.Columns();
    return db::Mapped([&] {
        return dao::MallOauthGoogle.Ctx(ctx).Where(c.ThirdUserid, std::string(id)).One<entity::MallOauthGoogle>();
    });
}

// Writes the listed columns even when their text is empty. A missing CreateTime becomes the
// current time, though SignIn sets one before it calls this.
void sGoogle::Create(model::Context& ctx, const entity::MallOauthGoogle& row) {
    const auto& c = dao::MallOauthGoogle.Columns();
    db::Mapped([&] {
        dao::MallOauthGoogle.Ctx(ctx).Insert(db::Data{{c.MemberId, row.MemberId},
                                                      {c.ThirdUserid, row.ThirdUserid},
                                                      {c.Email, row.Email},
                                                      {c.Name, row.Name},
                                                      {c.GivenName, row.GivenName},
                                                      {c.FamilyName, row.FamilyName},
                                                      {c.Picture, row.Picture},
                                                      {c.Locale, row.Locale},
                                                      {c.CreateTime, row.CreateTime.value_or(utility::DateTime::Now())}});
    });
}

entity::MallOauthMicrosoft sMicrosoft::ReadByThirdUserid(model::Context& ctx, std::string_view id) {
    const auto& c = dao::MallOauthMicrosoft.Columns();
    return db::Mapped([&] {
        return dao::MallOauthMicrosoft.Ctx(ctx)
            .Where(c.ThirdUserid, std::string(id))
            .One<entity::MallOauthMicrosoft>();
    });
}

void sMicrosoft::Create(model::Context& ctx, const entity::MallOauthMicrosoft& row) {
    const auto& c = dao::MallOauthMicrosoft.Columns();
    db::Mapped([&] {
        dao::MallOauthMicrosoft.Ctx(ctx).Insert(
            db::Data{{c.MemberId, row.MemberId},
                     {c.ThirdUserid, row.ThirdUserid},
                     {c.DisplayName, row.DisplayName},
                     {c.Surname, row.Surname},
                     {c.UserPrincipalName, row.UserPrincipalName},
                     {c.BusinessPhones, row.BusinessPhones},
                     {c.Mail, row.Mail},
                     {c.MobilePhone, row.MobilePhone},
                     {c.CreateTime, row.CreateTime.value_or(utility::DateTime::Now())}});
    });
}

// The openid plays the part that ThirdUserid plays for the other two providers, so SignIn can
// treat the three alike.
entity::MallOauthWechat sWechat::ReadByOpenid(model::Context& ctx, std::string_view openid) {
    const auto& c = dao::MallOauthWechat.Columns();
    return db::Mapped([&] {
        return dao::MallOauthWechat.Ctx(ctx).Where(c.Openid, std::string(openid)).One<entity::MallOauthWechat>();
    });
}

// Unlike the Google and Microsoft inserts, this one names only the columns that have a value. An
// empty openid, a member id of 0 or an unset time is left out, and the database decides what the
// column gets.
void sWechat::Create(model::Context& ctx, const entity::MallOauthWechat& row) {
    const auto& c = dao::MallOauthWechat.Columns();
    db::Data data;
    if (!row.Openid.empty()) data.Set(c.Openid, row.Openid);
    if (row.MemberId != 0) data.Set(c.MemberId, row.MemberId);
    if (row.CreateTime) data.Set(c.CreateTime, *row.CreateTime);
    db::Mapped([&] { dao::MallOauthWechat.Ctx(ctx).Insert(data); });
}

namespace {

using Json = nlohmann::json;

// Seconds. It is both the Redis lifetime of a state and the Max-Age of its cookie, so the two run
// out together.
constexpr int64_t kStateTtl = 600;
constexpr int64_t kHandoffTtl = 300;  // a WeChat web sign-in's token waits this long for its page
// KeepState sets this cookie and TakeState clears it. Both must use the same name and Path, or the
// browser would keep the old cookie beside the cleared one. The Path /oauth covers the callback
// addresses built in InitOauth.
constexpr const char* kStateCookie = "oauth_state";
constexpr const char* kNotSupport = "oauth: not support";
// Every refusal in TakeState carries this one text, so the caller is not told which check failed.
constexpr const char* kInvalidState = "invalid state";

// `redirect` is this site's own callback address, derived from server.domain in InitOauth.
struct Provider {
    bool enable = false;
    std::string clientId, clientSecret, redirect;
};

struct Providers {
    Provider google, microsoft, wechat;
    bool secure = false;  // server.domain is https: the state cookie is Secure
};

// Guards `providers`. Readers go through Current and InitOauth replaces the whole value, so nobody
// sees a half-built configuration.
std::mutex mu;
Providers providers;

// Answers a copy, so the lock is not held during the slow calls to a provider and one request
// works with the same configuration from start to end.
Providers Current() {
    std::lock_guard lock(mu);
    return providers;
}

// Answers a base address without trailing slashes, since callers append paths that begin with one.
// A configured "host/" plus "/token" gives "host/token", not "host//token". The default stands in
// only when the setting itself is empty.
std::string Setting(std::string_view key, std::string_view dflt) {
    std::string v = cfgutil::Get(key);
    if (v.empty()) v = std::string(dflt);
    while (!v.empty() && v.back() == '/') v.pop_back();
    return v;
}

// The limit applies to each outgoing request. With the default of 10000 ms, a Google or Microsoft
// callback, which makes two requests in a row, can spend about 20 seconds waiting.
std::chrono::milliseconds Timeout() {
    return std::chrono::milliseconds(cfgutil::GetInt("oauth.timeoutMs", 10000));
}

// The result refers into `all`, so the caller must keep that object alive; passing the temporary
// from Current() directly would leave a dangling reference. An unknown name throws the same text
// as a disabled provider.
const Provider& Pick(const Providers& all, const std::string& name) {
    if (name == "google") return all.google;
    if (name == "microsoft") return all.microsoft;
    if (name == "wechat") return all.wechat;
    throw std::runtime_error(kNotSupport);
}

std::string StateKey(std::string_view id) { return "oauth_state_" + std::string(id); }

// The shop that owns the address's host; none when the address is no shop's.
std::optional<int64_t> ShopOfUrl(model::Context& ctx, const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return std::nullopt;
    std::string host = stringutil::GetHostFromUrl(url);
    if (host.empty()) return std::nullopt;
    auto row = service::admin::Shopdomain().One(ctx, host);
    if (!row) return std::nullopt;
    return static_cast<int64_t>(row->ShopId);
}

// The shop a sign-in registers at: the storefront's "domain" cookie, else the return address's.
int64_t StartShop(model::Context& ctx, int64_t urlShop) {
    // The cookie wins when it names a known shop domain: with a cookie of shop 7 and a return
    // address of shop 3, the member registers at 7. A missing request, an empty cookie or an
    // unknown domain falls back to `urlShop`.
    if (ctx.Request) {
        std::string_view domain = ctx.Request->Cookie("domain");
        if (!domain.empty()) {
            if (auto row = service::admin::Shopdomain().One(ctx, domain)) return static_cast<int64_t>(row->ShopId);
        }
    }
    return urlShop;
}

// Parsing runs with exceptions off, so malformed input comes back as a discarded value and ends in
// the one error below. Arrays and bare values are refused too, because callers look fields up by
// name.
Json Decode(const std::string& body, const char* what) {
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error(std::string("oauth: undecodable ") + what);
    return j;
}

// A number, null or nested value counts as absent and gives an empty string. Callers therefore
// need only an empty() check on the fields they require.
std::string Text(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// The authorization-code exchange at the provider's token endpoint; answers the access token.
std::string ExchangeCode(const std::string& url, const Provider& p, const std::string& code) {
    httpclient::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    // OAuth requires the redirect_uri sent here to equal the one in the authorization request.
    // OauthStart takes it from the same Provider field; a change to one must reach the other.
    req.body = "client_id=" + httpclient::UrlEncode(p.clientId) +
               "&client_secret=" + httpclient::UrlEncode(p.clientSecret) + "&code=" + httpclient::UrlEncode(code) +
               "&grant_type=authorization_code&redirect_uri=" + httpclient::UrlEncode(p.redirect);
    req.timeout = Timeout();
    httpclient::Response res = httpclient::Do(req);
    // Parsed before the status is checked so that a refusal can name its reason: status 400 with
    // {"error":"invalid_grant"} becomes "oauth2: cannot fetch token: 400 invalid_grant". A body
    // that is not JSON leaves the status alone in the message.
    Json j = Json::parse(res.body, nullptr, false);
    if (res.status < 200 || res.status > 299) {
        std::string reason = j.is_object() ? Text(j, "error") : std::string();
        throw std::runtime_error("oauth2: cannot fetch token: " + std::to_string(res.status) +
                                 (reason.empty() ? "" : " " + reason));
    }
    if (!j.is_object()) throw std::runtime_error("oauth2: cannot fetch token: undecodable reply");
    std::string token = Text(j, "access_token");
    if (token.empty()) throw std::runtime_error("oauth2: server response missing access_token");
    return token;
}

// `what` only names the reply in the error texts, for a bad status as well as for an undecodable
// body.
Json FetchJson(const std::string& url, const std::string& accessToken, const char* what) {
    httpclient::Request req;
    req.url = url;
    req.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
    req.timeout = Timeout();
    httpclient::Response res = httpclient::Do(req);
    if (res.status != 200) throw std::runtime_error(std::string("oauth: ") + what + " status " + std::to_string(res.status));
    return Decode(res.body, what);
}

// What a start function stored under the state, read back by TakeState. `source` and `handoff` are
// filled by WechatStart only and stay empty for the other providers.
struct Kept {
    std::string provider, returnUrl, source, handoff;
    int64_t shopId = 0;
};

// Takes the state once. It must be the one this browser started (the state cookie), except for
// the WeChat web flow, whose callback comes from the phone that scanned the code.
Kept TakeState(model::Context& ctx, const std::string& provider, const std::string& state) {
    std::string cookie = ctx.Request ? std::string(ctx.Request->Cookie(kStateCookie)) : std::string();
    // The test for an empty state matters: without it, a request with neither cookie nor state
    // would compare two empty strings and count as a match.
    bool ownCookie = !state.empty() && cookie == state;
    if (state.empty() || (!ownCookie && provider != "wechat")) throw std::runtime_error(kInvalidState);
    // Take removes the entry as it reads it, so a callback repeated with the same state fails
    // here. The checks below come after the removal, so a sign-in they refuse must be started
    // anew.
    auto text = redisservice::RedisService().Take(StateKey(state));
    if (!text) throw std::runtime_error(kInvalidState);
    Json j = Json::parse(*text, nullptr, false);
    // A state started for one provider cannot be finished at another provider's callback.
    if (!j.is_object() || Text(j, "provider") != provider) throw std::runtime_error(kInvalidState);
    Kept k{provider, Text(j, "return_url"), Text(j, "source"), Text(j, "handoff"), j.value("shop_id", int64_t{0})};
    if (k.returnUrl.empty() || k.shopId == 0) throw std::runtime_error(kInvalidState);
    // Narrows the WeChat exception. Without the cookie, only a "web" sign-in that has a hand-off
    // id passes; an "app" one must still come back in the browser that started it.
    if (!ownCookie && !(k.source == "web" && !k.handoff.empty())) throw std::runtime_error(kInvalidState);
    // The state is used: the browser may forget it.
    if (ownCookie)
        ctx.Request->Reply().AddHeader("Set-Cookie",
                                       std::string(kStateCookie) + "=; Path=/oauth; Max-Age=0; HttpOnly; SameSite=Lax");
    return k;
}

// Keeps a new state (600 s) and, for a sign-in that comes back to this browser, sets its cookie.
std::string KeepState(model::Context& ctx, bool secure, const Json& kept, bool cookie) {
    std::string state = charset::RandomCreateBytes(32);
    redisservice::RedisService().Set(StateKey(state), kept.dump(), kStateTtl);
    // SameSite=Lax lets the browser send the cookie on the top-level redirect back from the
    // provider; Strict would withhold it there and TakeState would refuse the sign-in. When
    // `cookie` is false, only the WeChat web exception in TakeState can accept the state.
    if (cookie && ctx.Request)
        ctx.Request->Reply().AddHeader("Set-Cookie", std::string(kStateCookie) + "=" + state +
                                                         "; Path=/oauth; Max-Age=" + std::to_string(kStateTtl) +
                                                         "; HttpOnly; SameSite=Lax" + (secure ? "; Secure" : ""));
    return state;
}

// A provider account's sign-in: the bound member, else the member of a verified e-mail, else a
// new member. Answers the member id.
template <class Row, class Read, class Create>
int64_t SignIn(model::Context& ctx, int64_t shopId, const std::string& thirdId, const std::string& email,
               bool emailVerified, Row row, entity::MallMembers fresh, Read read, Create create) {
    // Only NO_DATA means that the account is not bound yet. Other errors must leave this function,
    // or a passing database failure would look like a first sign-in and register a second member.
    try {
        Row bound = read(thirdId);
        entity::MallMembers m = service::mall::MallMember().GetMemberByMemberId(ctx, bound.MemberId);
        return static_cast<int64_t>(m.MemberId);
    } catch (const xerror::Error& e) {
        if (e != xerror::NO_DATA) throw;
    }
    // 0 stands for "no member found yet" and leads to the registration below.
    int64_t memberId = 0;
    if (!email.empty()) {
        try {
            entity::MallMembers m = service::mall::MallMember().GetMemberByEmail(ctx, email);
            // Linking needs both sides verified: the member's address here and the provider's word
            // for it. If either is missing the sign-in ends with EMAIL_EXIST; the catch below
            // absorbs nothing but NO_DATA, so the error reaches the caller.
            if (m.EmailVerifyStatus != 1 || !emailVerified) throw xerror::EMAIL_EXIST;
            memberId = static_cast<int64_t>(m.MemberId);
        } catch (const xerror::Error& e) {
            if (e != xerror::NO_DATA) throw;
        }
    }
    if (memberId == 0) {
        // An e-mail nobody vouched for is not given to the new account.
        if (email.empty() || !emailVerified) fresh.Email = utility::NewReqId();
        // The shopper never chose a password in this flow, so the account gets a generated one.
        // The registration below passes no code and marks the member as social.
        fresh.Password = utility::NewReqId();
        memberId = service::mall::MallMember().Register(ctx, fresh, shopId, "", true);
    }
    // The provider row needs the member id, so it is written only after the member is found or
    // registered. The next sign-in then ends at the first lookup.
    row.MemberId = static_cast<uint64_t>(memberId);
    row.CreateTime = utility::DateTime::Now();
    create(row);
    return memberId;
}

// The member's token for the sign-in at the shop; the member is recorded as the shop's customer.
std::string Token(model::Context& ctx, int64_t shopId, int64_t memberId) {
    // Being listed as the shop's customer is secondary to signing in, so a failure here does not
    // keep the token from the member.
    try {
        service::mall::MallShopMember().Addrelation(ctx, {shopId, memberId, 0, std::nullopt});
    } catch (const std::exception&) {
        // Made again at the next sign-in.
    }
    return service::mall::MallMember().GenerateToken(ctx, {memberId, "zh-CN", "CST"});
}

// Appends to an existing query or starts one: "/cart" gives "/cart?token=T", and "/cart?p=2" gives
// "/cart?p=2&token=T".
std::string WithToken(const std::string& returnUrl, const std::string& token) {
    return returnUrl + (returnUrl.find('?') == std::string::npos ? "?token=" : "&token=") + token;
}

// WechatCallback writes under this key and WechatCheck reads it, so both must build it here.
std::string HandoffKey(std::string_view id) { return "wechat_oauth_" + std::string(id); }

}  // namespace

// The new configuration is built aside and swapped in at the end. If this throws, the earlier one
// stays in force; if the setting is missing or unreadable, the empty one replaces it and the
// providers are off.
void InitOauth(model::Context& ctx) {
    Providers built;
    auto setting = service::admin::Config().Oauth(ctx);
    if (setting.ok() && setting.value) {
        std::string domain = cfgutil::Get("server.domain");
        while (!domain.empty() && domain.back() == '/') domain.pop_back();
        if (domain.empty()) throw std::runtime_error("server.domain not set");
        const auto& v = *setting.value;
        built.google = {v.Google.Enable, v.Google.ClientId, v.Google.ClientSecret, domain + "/oauth/google/callback"};
        built.microsoft = {v.Microsoft.Enable, v.Microsoft.ClientId, v.Microsoft.ClientSecret,
                           domain + "/oauth/microsoft/callback"};
        built.wechat = {v.Wechat.Enable, v.Wechat.AppId, v.Wechat.AppSecret, domain + "/oauth/wechat/callback"};
        // Decides whether KeepState marks the cookie Secure. On a plain http domain a Secure
        // cookie would not come back and each callback that needs it would fail.
        built.secure = domain.rfind("https://", 0) == 0;
    }
    std::lock_guard lock(mu);
    providers = std::move(built);
}

std::string OauthStart(model::Context& ctx, const std::string& provider, const std::string& returnUrl) {
    Providers all = Current();
    const Provider& p = Pick(all, provider);
    if (!p.enable) throw std::runtime_error(kNotSupport);
    // The callback appends the member's token to this address, so it is checked before anything is
    // kept: a host that belongs to no shop must not receive a token.
    auto urlShop = ShopOfUrl(ctx, returnUrl);
    if (!urlShop) throw std::runtime_error("回调地址错误");
    // The return address and shop travel through Redis under the state rather than through the
    // provider's address, so the callback uses the values checked here.
    Json kept{{"provider", provider}, {"return_url", returnUrl}, {"shop_id", StartShop(ctx, *urlShop)}};
    std::string state = KeepState(ctx, all.secure, kept, true);
    std::string base, scope;
    if (provider == "google") {
        base = Setting("oauth.google.authorizeBase", "https://accounts.google.com") + "/o/oauth2/auth";
        scope = "https://www.googleapis.com/auth/userinfo.profile https://www.googleapis.com/auth/userinfo.email";
    } else {
        base = Setting("oauth.microsoft.loginBase", "https://login.microsoftonline.com") +
               "/common/oauth2/v2.0/authorize";
        scope = "User.Read";
    }
    return base + "?access_type=offline&client_id=" + httpclient::UrlEncode(p.clientId) +
           "&redirect_uri=" + httpclient::UrlEncode(p.redirect) + "&response_type=code&scope=" +
           httpclient::UrlEncode(scope) + "&state=" + state;
}

// The order matters: the state is taken before the code is exchanged, so a request with an invalid
// state causes no call to the provider. Any exception along the way means that no token is issued.
std::string OauthCallback(model::Context& ctx, const std::string& provider, const std::string& code,
                          const std::string& state) {
    Providers all = Current();
    const Provider& p = Pick(all, provider);
    if (!p.enable) throw std::runtime_error(kNotSupport);
    Kept kept = TakeState(ctx, provider, state);
    int64_t memberId = 0;
    if (provider == "google") {
        std::string token = ExchangeCode(Setting("oauth.google.tokenBase", "https://oauth2.googleapis.com") + "/token",
                                         p, code);
        Json u = FetchJson(Setting("oauth.google.userInfoBase", "https://www.googleapis.com") + "/oauth2/v2/userinfo",
                           token, "user info");
        entity::MallOauthGoogle row;
        row.ThirdUserid = Text(u, "id");
        row.Email = Text(u, "email");
        row.Name = Text(u, "name");
        row.GivenName = Text(u, "given_name");
        row.FamilyName = Text(u, "family_name");
        row.Picture = Text(u, "picture");
        row.Locale = Text(u, "locale");
        // An empty id must stop here; otherwise replies without an id would share one provider row
        // and sign different people in to the same member.
        if (row.ThirdUserid.empty()) throw std::runtime_error("oauth: wrong data");
        // Only a JSON true counts as verified. A missing field, false, or the text "true" leaves
        // the address unverified, and SignIn then neither links by it nor gives it to the new
        // member.
        auto verified = u.find("verified_email");
        bool emailVerified = verified != u.end() && verified->is_boolean() && verified->get<bool>();
        entity::MallMembers fresh;
        fresh.Nick = row.Name;
        fresh.LastName = row.FamilyName;
        fresh.FirstName = row.GivenName;
        fresh.Email = row.Email;
        fresh.Avatar = row.Picture;
        // `row` and `fresh` go in by value; SignIn completes its own copies with the member id,
        // the time and the generated fields.
        memberId = SignIn(
            ctx, kept.shopId, row.ThirdUserid, row.Email, emailVerified, row, fresh,
            [&](const std::string& id) { return service::mall::Google().ReadByThirdUserid(ctx, id); },
            [&](const entity::MallOauthGoogle& r) { service::mall::Google().Create(ctx, r); });
    } else {
        std::string login = Setting("oauth.microsoft.loginBase", "https://login.microsoftonline.com");
        std::string token = ExchangeCode(login + "/common/oauth2/v2.0/token", p, code);
        Json u = FetchJson(Setting("oauth.microsoft.graphBase", "https://graph.microsoft.com") + "/v1.0/me", token,
                           "graph");
        entity::MallOauthMicrosoft row;
        row.ThirdUserid = Text(u, "id");
        row.DisplayName = Text(u, "displayName");
        row.Surname = Text(u, "surname");
        row.UserPrincipalName = Text(u, "userPrincipalName");
        // The column stores a JSON array as text. Entries that are not strings are dropped, so
        // ["1", null] is kept as ["1"] and a missing list as [].
        Json phones = Json::array();
        if (auto it = u.find("businessPhones"); it != u.end() && it->is_array())
            for (const auto& ph : *it)
                if (ph.is_string()) phones.push_back(ph);
        row.BusinessPhones = phones.dump();
        row.Mail = Text(u, "mail");
        row.MobilePhone = Text(u, "mobilePhone");
        if (row.ThirdUserid.empty()) throw std::runtime_error("oauth: wrong data");
        entity::MallMembers fresh;
        fresh.Nick = row.DisplayName;
        fresh.LastName = row.Surname;
        fresh.FirstName = Text(u, "givenName");
        // The principal name is no verified e-mail: it never links nor names an account.
        memberId = SignIn(
            ctx, kept.shopId, row.ThirdUserid, "", false, row, fresh,
            [&](const std::string& id) { return service::mall::Microsoft().ReadByThirdUserid(ctx, id); },
            [&](const entity::MallOauthMicrosoft& r) { service::mall::Microsoft().Create(ctx, r); });
    }
    return WithToken(kept.returnUrl, Token(ctx, kept.shopId, memberId));
}

// Both sources share the checks and the authorization address, and differ in who comes back. The
// "app" caller gets the address itself; the "web" caller gets it as a QR code plus the hand-off id
// to poll with.
WechatStarted WechatStart(model::Context& ctx, const std::string& from, const std::string& returnUrl) {
    Providers all = Current();
    if (!all.wechat.enable) throw std::runtime_error(kNotSupport);
    if (from != "app" && from != "web") throw xerror::PlainError("%s来源不合法", {from});
    // Both sources name the storefront page: it tells the shop the new member registers at.
    auto urlShop = ShopOfUrl(ctx, returnUrl);
    if (!urlShop) throw std::runtime_error("回调地址错误");
    bool web = from == "web";
    // Separate from the state on purpose: the state is part of the address in the QR code, while
    // the hand-off id goes only to the page that will collect the token.
    std::string handoff = web ? charset::RandomCreateBytes(32) : std::string();
    Json kept{{"provider", "wechat"},
              {"return_url", returnUrl},
              {"source", from},
              {"handoff", handoff},
              {"shop_id", StartShop(ctx, *urlShop)}};
    // The app flow comes back in the same browser; the web flow's callback comes from the phone.
    std::string state = KeepState(ctx, all.secure, kept, !web);
    std::string address = Setting("oauth.wechat.openBase", "https://open.weixin.qq.com") +
                          "/connect/oauth2/authorize?appid=" + httpclient::UrlEncode(all.wechat.clientId) +
                          "&redirect_uri=" + httpclient::UrlEncode(all.wechat.redirect) +
                          "&response_type=code&scope=snsapi_userinfo&state=" + state + "#wechat_redirect";
    WechatStarted out;
    if (!web) {
        out.location = std::move(address);
        return out;
    }
    out.qrCode = "data:image/jpg;base64," + utility::Base64Encode(qrcode::Png(address, 256));
    out.handoff = std::move(handoff);
    return out;
}

std::optional<std::string> WechatCallback(model::Context& ctx, const std::string& code, const std::string& state) {
    Providers all = Current();
    const Provider& p = all.wechat;
    if (!p.enable) throw std::runtime_error(kNotSupport);
    Kept kept = TakeState(ctx, "wechat", state);
    if (kept.source != "app" && kept.source != "web") throw xerror::PlainError("%s来源不合法", {kept.source});

    // WeChat takes the app id, code and secret as query parameters under its own names, so
    // ExchangeCode, which posts a form, does not fit here.
    httpclient::Request req;
    req.url = Setting("oauth.wechat.apiBase", "https://api.weixin.qq.com") +
              "/sns/oauth2/access_token?appid=" + httpclient::UrlEncode(p.clientId) +
              "&code=" + httpclient::UrlEncode(code) + "&grant_type=authorization_code&secret=" +
              httpclient::UrlEncode(p.clientSecret);
    req.timeout = Timeout();
    httpclient::Response res = httpclient::Do(req);
    if (res.status != 200) throw std::runtime_error("oauth: wechat token status " + std::to_string(res.status));
    Json j = Decode(res.body, "wechat token");
    // WeChat can report a failure in the body of a 200 reply, so the status check above is not
    // enough. A missing errcode or the integer 0 passes; any other value, even the text "0", ends
    // the sign-in.
    if (auto it = j.find("errcode"); it != j.end() && !(it->is_number_integer() && it->get<int64_t>() == 0))
        throw std::runtime_error("出错啦");
    entity::MallOauthWechat row;
    row.Openid = Text(j, "openid");
    if (row.Openid.empty()) throw std::runtime_error("oauth: wrong data");

    // The reply is used only for its openid and no profile is fetched, so each new member starts
    // with this same nickname. With no e-mail passed, SignIn finds a member by openid or registers
    // one.
    entity::MallMembers fresh;
    fresh.Nick = "微信用户";
    int64_t memberId = SignIn(
        ctx, kept.shopId, row.Openid, "", false, row, fresh,
        [&](const std::string& id) { return service::mall::Wechat().ReadByOpenid(ctx, id); },
        [&](const entity::MallOauthWechat& r) { service::mall::Wechat().Create(ctx, r); });
    std::string token = Token(ctx, kept.shopId, memberId);
    // The app flow is already in the shopper's browser, so the token can travel on the redirect.
    // In the web flow this request comes from the phone, and the token must reach the waiting page
    // through Redis instead.
    if (kept.source == "app") return WithToken(kept.returnUrl, token);
    try {
        redisservice::RedisService().Set(HandoffKey(kept.handoff), token, kHandoffTtl);
    } catch (const std::exception&) {
        // The page's check then answers "authorization failed" and the shopper scans again.
    }
    return std::nullopt;
}

std::string WechatCheck(model::Context&, const std::string& authId) {
    std::optional<std::string> token;
    // A failed read is treated like a missing token, so the polling page sees one and the same
    // error for both.
    try {
        token = redisservice::RedisService().Take(HandoffKey(authId));
    } catch (const std::exception&) {
    }
    // The same answer covers a phone that has not confirmed yet, a token older than 300 seconds
    // and one already collected. The page cannot tell these apart.
    if (!token || token->empty()) throw std::runtime_error("authorization failed");
    return *token;
}

}  // namespace logic::mall
