#include "app/utils/auth.h"

#include <memory>
#include <optional>
#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/com/jwt/jwt.h"
#include "app/com/response.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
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
// `ended`: whether the token was ended, when the guard has read it already.
using Verify = model::Identity (*)(std::string_view token, std::optional<bool> ended);

// The first steps of both guards. A login-free path goes on down the chain with no caller;
// otherwise the token must pass `verify`. Answers the identity, or none when the request was
// passed on or refused. With `endedKey` (of the token, before the Redis prefix) the mark of an
// ended token is read in the round trip that reads the context cache's versions, which the
// login-free check reads first.
std::optional<model::Identity> Admit(http::Request& r, std::string_view prefix, ExceptCheck except, Verify verify,
                                     std::string (*endedKey)(std::string_view token) = nullptr) {
    model::Context* ctx = r.Context();
    std::string token = jwt::GetAuthorization(r);
    std::optional<bool> ended;
    if (endedKey && ctx && !token.empty()) {
        std::string key = endedKey(token);
        redisservice::Reply reply;
        if (ctxcache::ReadVersionsWith(*ctx, redisservice::Args("EXISTS", redisservice::Key{key}), reply))
            ended = reply.integer > 0;
    }
    if (ctx && except(*ctx, WithoutPrefix(r.Path(), prefix))) {
        r.Next();
        return std::nullopt;
    }
    try {
        return verify(token, ended);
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

}  // namespace

void AdminAuth(http::Request& r) {
    auto user = Admit(r, "/admin", utils::auth::IsExceptLogin,
                      [](std::string_view token, std::optional<bool>) { return jwt::ConsoleIdentity(token); });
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
    auto claimed = Admit(r, "/mall", utils::mallAuth::IsExceptLogin, jwt::MallIdentity, jwt::MallRevokedKey);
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
    }
    r.SetVar("user", user);
    r.Next();
}

}  // namespace middleware
