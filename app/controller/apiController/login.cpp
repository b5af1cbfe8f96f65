/*
 * Answers the /api console sign-in by handing it to the admin controller, so both entrances follow
 * one path, and signs out by revoking the token the request itself carries.
 */
#include "app/controller/apiController/login.h"

#include <stdexcept>
#include <string>

#include "app/com/jwt/ended.h"
#include "app/com/jwt/jwt.h"
#include "app/controller/adminController/login.h"
#include "internal/http/request.h"

namespace apiController {

apiForm::LoginCheckRes login::Check(model::Context&, const apiForm::LoginCheckReq&) {
    apiForm::LoginCheckRes res;
    res.isValidCodeLogin = false;
    res.result = "login";
    return res;
}

apiForm::LoginRes login::Sign(model::Context& ctx, const apiForm::LoginReq& req) {
    return adminController::login{}.Sign(ctx, req);
}

void login::Logout(model::Context& ctx, const apiForm::LoginLogoutReq&) {
    // A context without a request counts as one without a token, so both end in the error below.
    std::string token = ctx.Request ? jwt::GetAuthorization(*ctx.Request) : std::string();
    if (token.empty()) throw std::runtime_error("当前用户未登录！");
    jwt::RevokeConsoleToken(token);
}

}  // namespace apiController
