#include "app/utils/auth.h"

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/com/cache/cache.h"
#include "app/com/jwt/jwt.h"
#include "app/com/response.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace middleware {
namespace {

// Every refusal of the token guards: code 61, a fixed text, HTTP status 200.
constexpr int64_t kNotLoggedIn = 61;

// The path without the first occurrence of the group prefix.
std::string WithoutPrefix(const std::string& path, std::string_view prefix) {
    std::string p = path;
    if (size_t at = p.find(prefix); at != std::string::npos) p.erase(at, prefix.size());
    return p;
}

using ExceptCheck = bool (*)(model::Context&, std::string_view);

// The first steps of both guards. A login-free path goes on down the chain with no caller;
// otherwise the token must be present, verify under the key of `signSetting` and make an
// identity. Answers the identity, or none when the request was passed on or refused.
std::optional<model::Identity> Admit(http::Request& r, std::string_view prefix, ExceptCheck except,
                                     std::string_view signSetting, std::string& token) {
    model::Context* ctx = r.Context();
    token = jwt::GetAuthorization(r);
    if (ctx && except(*ctx, WithoutPrefix(r.Path(), prefix))) {
        r.Next();
        return std::nullopt;
    }
    if (token.empty()) {
        response::RJson(r, kNotLoggedIn, "请先登录！");
        return std::nullopt;
    }
    jwt::Json claims;
    try {
        claims = jwt::ParseToken(token, jwt::SignKey(signSetting));
    } catch (const std::exception&) {
        response::RJson(r, kNotLoggedIn, "token不正确或已过期！");
        return std::nullopt;
    }
    model::Identity user;
    if (!rec::Decode(claims, user)) {
        response::RJson(r, kNotLoggedIn, "登录信息解析异常，请重新登录！");
        return std::nullopt;
    }
    return user;
}

// A check that could not reach its store: 2203 with its text, through the reply middleware.
void ServiceUnavailable(http::Request& r) { r.SetError(std::make_exception_ptr(xerror::UNKNOWN_ERROR)); }

}  // namespace

void AdminAuth(http::Request& r) {
    std::string token;
    auto user = Admit(r, "/admin", utils::auth::IsExceptLogin, jwt::kConsoleSign, token);
    if (!user) return;

    std::string tokenKey = jwt::TokenKey(token);
    try {
        if (!cache::New().Contains(tokenKey)) {
            response::RJson(r, kNotLoggedIn, "token已过期！");
            return;
        }
    } catch (const std::exception&) {
        // Redis out of reach says nothing about the token: a service error, not "log in again".
        ServiceUnavailable(r);
        return;
    }
    if (!cfgutil::GetBool(jwt::kMultiPort, true)) {
        std::optional<std::string> bound;
        try {
            bound = cache::New().Get(jwt::BindKey(*user));
        } catch (const std::exception&) {
            ServiceUnavailable(r);
            return;
        }
        if (!bound || bound->empty()) {
            response::RJson(r, kNotLoggedIn, "token已过期！");
            return;
        }
        if (*bound != tokenKey) {
            response::RJson(r, kNotLoggedIn, "账号已在其他地方登录！");
            return;
        }
    }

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
    std::string token;
    auto claimed = Admit(r, "/mall", utils::mallAuth::IsExceptLogin, jwt::kMallSign, token);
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
