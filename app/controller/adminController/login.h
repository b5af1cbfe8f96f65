// Console login: the captcha, signing in (merchants and their staff) and out.
#pragma once

#include "app/form/adminForm/login.h"
#include "app/model/context.h"

namespace adminController {

struct login {
    adminForm::LoginCaptchaRes Captcha(model::Context& ctx, const adminForm::LoginCaptchaReq& req);
    adminForm::LoginSignRes Sign(model::Context& ctx, const adminForm::LoginSignReq& req);
    // A staff sub-account signs in for its merchant.
    adminForm::LoginSubSignRes SubSign(model::Context& ctx, const adminForm::LoginSubSignReq& req);
    void Logout(model::Context& ctx, const adminForm::LoginLogoutReq& req);
};

}  // namespace adminController
