// The console login of /api: the same sign-in as /admin/login/sign, and the logout.
#pragma once

#include "app/form/apiForm/login.h"
#include "app/model/context.h"

namespace apiController {

struct login {
    // Always "login", no captcha login, no message.
    apiForm::LoginCheckRes Check(model::Context& ctx, const apiForm::LoginCheckReq& req);
    // The captcha answer first (INVALID_CAPTCHA), then the console login.
    apiForm::LoginRes Sign(model::Context& ctx, const apiForm::LoginReq& req);
    // Removes the token's "jwtToken:" entry; "当前用户未登录！" without a token. A token that is
    // no longer recorded logs out again without error.
    void Logout(model::Context& ctx, const apiForm::LoginLogoutReq& req);
};

}  // namespace apiController
