#include "app/controller/adminController/login.h"

#include "app/com/cache/cache.h"
#include "app/com/captcha/captcha.h"
#include "app/com/jwt/jwt.h"
#include "app/service/admin/member.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::LoginCaptchaRes login::Captcha(model::Context& ctx, const adminForm::LoginCaptchaReq&) {
    captcha::VerifyImage img = captcha::GetVerifyImgString(ctx);
    return {std::move(img.id), std::move(img.image)};
}

adminForm::LoginSignRes login::Sign(model::Context& ctx, const adminForm::LoginSignReq& req) {
    if (!captcha::VerifyString(req.Cid, req.Code)) throw xerror::INVALID_CAPTCHA;
    input::AdminMemberLoginSignInp in{req.Username, req.Password, req.Device, req.Cid, req.Code};
    return service::admin::Member().Login(ctx, in.Username, in.Password, in.Device, in.Cid, in.Code);
}

void login::Logout(model::Context& ctx, const adminForm::LoginLogoutReq&) {
    std::string token = ctx.Request ? jwt::GetAuthorization(*ctx.Request) : std::string();
    cache::New().Remove(jwt::TokenKey(token));
}

}  // namespace adminController
