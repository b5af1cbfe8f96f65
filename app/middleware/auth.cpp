#include "app/utils/auth.h"

#include <memory>
#include <optional>
#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/com/jwt/ended.h"
#include "app/com/jwt/jwt.h"
#include "app/com/response.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/admin/shopdomain.h"
#include "app/service/redisservice/pool.h"
#include "internal/http/request.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace middleware {
namespace {

// Every refusal of the token guards: code 61, a fixed text in the caller's locale, HTTP status 200.
constexpr int64_t kNotLoggedIn = 61;

// The path without the first occurrence of the group prefix.
std::string WithoutPrefix(const std::string& path, std::string_view prefix) {
    std::string p = path;
    if (size_t at = p.find(prefix); at != std::string::npos) p.erase(at, prefix.size());
    return p;
}

using ExceptCheck = bool (*)(model::Context&, std::string_view);
// `ends`: what Redis holds on the token's end, when the guard has read it already.
using Verify = model::Identity (*)(std::string_view token, std::optional<jwt::MallEnds> ends);
using EndsCommand = redisservice::Args (*)(std::string_view token);

// The first steps of both guards. A login-free path goes on down the chain with no caller;
// otherwise the token must pass `verify`. Answers the identity, or none when the request was
// passed on or refused. With `endsCommand` what Redis holds on the token's end is read in the
// round trip that reads the context cache's versions, which the login-free check reads first
// (else on its own, once the path needs a login), and left in `ends`.
std::optional<model::Identity> Admit(http::Request& r, std::string_view prefix, ExceptCheck except,
                                     Verify verify, EndsCommand endsCommand = nullptr,
                                     std::optional<jwt::MallEnds>* ends = nullptr) {
    model::Context* ctx = r.Context();
    std::string token = jwt::GetAuthorization(r);
    std::optional<jwt::MallEnds> read;
    if (endsCommand && ctx && !token.empty()) {
        redisservice::Reply reply;
        if (ctxcache::ReadVersionsWith(*ctx, endsCommand(token), reply)) {
            try {
                read = jwt::ParseMallEnds(reply);
            } catch (const std::exception&) {
                // Read again below.
            }
        }
    }
    if (ctx && except(*ctx, WithoutPrefix(r.Path(), prefix))) {
        r.Next();
        return std::nullopt;
    }
    try {
        if (endsCommand && !read && !token.empty()) {
            try {
                read = jwt::ParseMallEnds(redisservice::DefaultPool()->Run(endsCommand(token)));
            } catch (const xerror::Error&) {
                throw;
            } catch (const std::exception&) {
                throw xerror::SERVICE_BUSY;
            }
        }
        model::Identity user = verify(token, read);
        if (ends) *ends = std::move(read);
        return user;
    } catch (const jwt::Refused& e) {
        response::RJson(r, kNotLoggedIn, xerror::Localize(GetLocale(r), e.what()));
        return std::nullopt;
    } catch (const xerror::Error&) {
        // The token's store out of reach says nothing about the token: its coded error (2203),
        // written by the reply middleware, not "log in again". The request was served all the
        // same (busy): the request log records it under its group, without a caller.
        r.SetError(std::current_exception());
        if (ctx) ctx->Module = std::string(prefix.substr(1));
        return std::nullopt;
    } catch (...) {
        // Redis away (answered busy by the reply middleware): recorded the same way.
        if (ctx) ctx->Module = std::string(prefix.substr(1));
        throw;
    }
}

// A ban from the request's shop (the shop of its "domain" cookie) refuses the member's token
// there, with the banned code; answers false when the request was refused. Only a member with a
// shop's ban costs the look-up.
bool RefuseShopBan(http::Request& r, model::Context& ctx, const model::Identity& user,
                   const jwt::MallEnds& ends) {
    bool shopScoped = false;
    for (const auto& [scope, mark] : ends.member) shopScoped = shopScoped || scope != "*";
    if (!shopScoped) return true;
    try {
        std::string domain = http::UrlDecodeStrict(r.Cookie("domain"), true).value_or("");
        if (domain.empty()) return true;  // no shop: the handler answers that
        auto row = service::admin::Shopdomain().One(ctx, domain);
        if (row && row->ShopId > 0) jwt::RefuseIfEnded(user, ends, std::to_string(row->ShopId));
    } catch (const jwt::Refused& e) {
        response::RJson(r, kNotLoggedIn, e.what());
        return false;
    } catch (const std::exception&) {
        r.SetError(std::current_exception());
        return false;
    }
    return true;
}

}  // namespace

void AdminAuth(http::Request& r) {
    auto user = Admit(
        r, "/admin", utils::auth::IsExceptLogin,
        [](std::string_view token, std::optional<jwt::MallEnds>) { return jwt::ConsoleIdentity(token); });
    if (!user) return;

    r.SetVar("ROLE_ID", user->Role);
    if (model::Context* ctx = r.Context()) {
        user->Lang.clear();
        user->Zone.clear();
        ctx->User = std::make_shared<model::Identity>(std::move(*user));
        ctx->Module = "admin";
    }
    r.Next();
}

void MallAuth(http::Request& r) {
    std::optional<jwt::MallEnds> ends;
    auto claimed =
        Admit(r, "/mall", utils::mallAuth::IsExceptLogin, jwt::MallIdentity, jwt::MallEndsCommand, &ends);
    if (!claimed) return;

    auto user = std::make_shared<model::Identity>();
    user->Id = claimed->Id;
    user->Role = claimed->Role;
    user->Expires = claimed->Expires;
    user->Lang = claimed->Lang;
    user->Zone = claimed->Zone;
    if (model::Context* ctx = r.Context()) {
        ctx->User = user;
        ctx->Module = "mall";
        if (ends) {
            // The shop's bans as the database recorded them, too: Redis's may be lost or older.
            try {
                jwt::MergeRecordedEnds(*claimed, jwt::GetAuthorization(r), *ends);
            } catch (const std::exception&) {
                r.SetError(std::current_exception());
                return;
            }
            if (!RefuseShopBan(r, *ctx, *claimed, *ends)) return;
        }
    }
    r.SetVar("user", user);
    r.Next();
}

}  // namespace middleware
