/*
 * Issues captchas and signs console users in and out. Both sign-ins check the captcha first and
 * only then pass name and password to the service for members or submembers.
 */
#include "app/controller/adminController/login.h"

#include "app/com/captcha/captcha.h"
#include "app/com/jwt/ended.h"
#include "app/com/jwt/jwt.h"
#include "app/service/admin/member.h"
#include "app/service/admin/submember.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::LoginCaptchaRes login::Captcha(model::Context& ctx, const adminForm::LoginCaptchaReq&) {
    captcha::VerifyImage img = captcha::GetVerifyImgString(ctx);
    return {std::move(img.id), std::move(img.image)};
}

adminForm::LoginSignRes login::Sign(model::Context& ctx, const adminForm::LoginSignReq& req) {
    // A wrong captcha ends the request here, before the name and password are looked at.
    if (!captcha::VerifyString(req.Cid, req.Code)) throw xerror::INVALID_CAPTCHA;
    input::AdminMemberLoginSignInp in{req.Username, req.Password, req.Device, req.Cid, req.Code};
    return service::admin::Member().Login(ctx, in.Username, in.Password, in.Device, in.Cid, in.Code);
}

adminForm::LoginSubSignRes login::SubSign(model::Context& ctx, const adminForm::LoginSubSignReq& req) {
    // An empty id or code is refused without asking VerifyString. The error differs from Sign's
    // INVALID_CAPTCHA.
    if (req.Cid.empty() || req.Code.empty() || !captcha::VerifyString(req.Cid, req.Code))
        throw xerror::CODE_ERROR;
    input::AdminSubmemberLoginSignInp in{req.Username, req.Password, req.Device, req.Cid, req.Code};
    return service::admin::Submember().Login(ctx, in.Username, in.Password, in.Device, in.Cid, in.Code);
}

void login::Logout(model::Context& ctx, const adminForm::LoginLogoutReq&) {
    // The context may have no request, so the pointer is tested before use; the token is then
    // empty text.
    std::string token = ctx.Request ? jwt::GetAuthorization(*ctx.Request) : std::string();
    jwt::RevokeConsoleToken(token);
}

}  // namespace adminController
