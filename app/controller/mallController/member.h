// The storefront's member accounts: `member` behind the member token (register, login,
// captcha and the code requests need none when their paths are login-free), `publicMember`
// without one (the mailed reset and verification links).
#pragma once

#include "app/form/mallForm/member.h"
#include "app/model/context.h"

namespace mallController {

struct member {
    // Needs the platform's storefront registration ("register" setting, mall_register) on:
    // REGISTER_DISABLE otherwise. Binds the new member to the shop.
    mallForm::MemberRegisterRes Register(model::Context& ctx, const mallForm::MemberRegisterReq& req);
    // Binds the member to the shop; answers only the token.
    mallForm::MemberTokenRes Login(model::Context& ctx, const mallForm::MemberLoginReq& req);
    // A new token of the token's member: language from "vsf-locale", zone "86"; the token it
    // replaces ends.
    mallForm::MemberTokenRes RefreshToken(model::Context& ctx, const mallForm::MemberRefreshTokenReq& req);
    // Ends the request's token: refused from then on until its own expiry.
    void Logout(model::Context& ctx, const mallForm::MemberLogoutReq& req);
    mallForm::MemberProfileRes Profile(model::Context& ctx, const mallForm::MemberProfileReq& req);
    mallForm::MemberIdRes Update(model::Context& ctx, const mallForm::MemberUpdateReq& req);
    mallForm::MemberChangePwdRes ChangePwd(model::Context& ctx, const mallForm::MemberChangePwdReq& req);
    mallForm::MemberCaptchaRes Captcha(model::Context& ctx, const mallForm::MemberCaptchaReq& req);
    void PhoneVerify(model::Context& ctx, const mallForm::MemberPhoneVerifyReq& req);
    void EmailVerify(model::Context& ctx, const mallForm::MemberEmailVerifyReq& req);
};

struct publicMember {
    void ResetPasswordApply(model::Context& ctx, const mallForm::ResetPasswordApplyReq& req);
    void ResetPasswordConfirm(model::Context& ctx, const mallForm::ResetPasswordConfirmReq& req);
    void VerifyEmailApply(model::Context& ctx, const mallForm::VerifyEmailApplyReq& req);
    void VerifyEmailConfirm(model::Context& ctx, const mallForm::VerifyEmailConfirmReq& req);
};

}  // namespace mallController
