/*
 * Handles the storefront's member accounts: it takes member and shop from the request, copies form
 * fields into the services' inputs and picks what goes back. Registering and logging in each have
 * two steps, the account or token first and the member's binding to the shop second, and a failed
 * binding does not undo the first. Refresh and logout share one way of ending a token. Password,
 * code and link work is left to the account logic.
 */
#include "app/controller/mallController/member.h"

#include "app/com/captcha/captcha.h"
#include "app/com/jwt/jwt.h"
#include "app/controller/mallController/base.h"
#include "app/logic/mall/member/account.h"
#include "app/model/context.h"
#include "app/service/admin/config.h"
#include "app/service/mall/member.h"
#include "internal/http/request.h"
#include "xerror/xerror.h"

namespace mallController {
namespace {

// Ends the request's token (which the guard has verified) until its own expiry.
void EndMemberToken(const std::string& token) {
    jwt::RevokeMallToken(token, jwt::TokenIdentity(token, jwt::kMallSign).Exp);
}

}  // namespace

mallForm::MemberRegisterRes member::Register(model::Context& ctx, const mallForm::MemberRegisterReq& req) {
    auto setting = service::admin::Config().Register(ctx);
    // A failed read or a missing setting refuses registration just as a switched-off one does. The
    // order of the tests matters: the value is looked into only once it is known to be there.
    if (!setting.ok() || !setting.value || !setting.value->MallRegister) throw xerror::REGISTER_DISABLE;
    int64_t shopId = GetShopId(ctx);
    entity::MallMembers row;
    row.Password = req.password;
    row.Email = req.email;
    row.FirstName = req.first_name;
    row.LastName = req.last_name;
    row.Nick = req.nick;
    row.Phone = req.phone;
    row.Avatar = req.avatar;
    int64_t id = service::mall::MallMember().Register(ctx, row, shopId, req.code, false);
    // The account already exists here, so letting the error out would report a failed registration
    // to someone who can log in.
    try {
        service::mall::MallShopMember().Addrelation(ctx, {shopId, id, 0, std::nullopt});
    } catch (const std::exception&) {
        // The account stands; the shop binding is made again at the next login.
    }
    return {id};
}

mallForm::MemberTokenRes member::Login(model::Context& ctx, const mallForm::MemberLoginReq& req) {
    int64_t shopId = GetShopId(ctx);
    input::MallMemberLoginInp in{req.lang, req.zone, req.phone, req.email, req.password, req.cid, req.code};
    std::string token = service::mall::MallMember().Login(ctx, in);
    // Login gives back only a token, so the member id is looked up again from the same phone and
    // email. Without an id the binding is skipped and the token is still answered.
    if (auto id = logic::mall::LoginMemberId(ctx, req.phone, req.email)) {
        try {
            service::mall::MallShopMember().Addrelation(ctx, {shopId, static_cast<int64_t>(*id), 0, std::nullopt});
        } catch (const std::exception&) {
            // Made again at the next login.
        }
    }
    return {token};
}

mallForm::MemberTokenRes member::RefreshToken(model::Context& ctx, const mallForm::MemberRefreshTokenReq&) {
    int64_t memberId = GetUserId(ctx);
    // Made before the old token is ended: if this throws, the shopper keeps a working token.
    std::string fresh = service::mall::MallMember().GenerateToken(ctx, {memberId, GetLocale(ctx), "86"});
    // The replaced token ends (a token made in the same second is the same text and stays).
    std::string old = jwt::GetAuthorization(*ctx.Request);
    if (old != fresh) EndMemberToken(old);
    return {fresh};
}

void member::Logout(model::Context& ctx, const mallForm::MemberLogoutReq&) {
    // Called only for its check: a request without a member stops here, before the token is
    // touched.
    GetUserId(ctx);
    EndMemberToken(jwt::GetAuthorization(*ctx.Request));
}

mallForm::MemberProfileRes member::Profile(model::Context& ctx, const mallForm::MemberProfileReq&) {
    entity::MallMembers m = service::mall::MallMember().Profile(ctx, static_cast<uint64_t>(GetUserId(ctx)));
    // Filled by position, so the order must follow the fields of MemberProfileRes. The reply is
    // built field by field and the entity's password is left out.
    return {m.MemberId, m.Email, m.FirstName, m.LastName, m.Nick, m.Phone, m.Avatar, m.CreateTime, m.LastIp};
}

mallForm::MemberIdRes member::Update(model::Context& ctx, const mallForm::MemberUpdateReq& req) {
    entity::MallMembers row;
    // The row to change is chosen by the request's own member, so the form cannot name another
    // one. Nick and password are not copied from the form here.
    row.MemberId = static_cast<uint64_t>(GetUserId(ctx));
    row.Email = req.email;
    row.FirstName = req.first_name;
    row.LastName = req.last_name;
    row.Phone = req.phone;
    row.Avatar = req.avatar;
    return {service::mall::MallMember().Update(ctx, row)};
}

mallForm::MemberChangePwdRes member::ChangePwd(model::Context& ctx, const mallForm::MemberChangePwdReq& req) {
    // Both entries of the new password are passed on; they are not compared at this level.
    logic::mall::ChangePassword(ctx, GetUserId(ctx), req.current_pwd, req.password_1, req.password_2);
    return {"ok"};
}

mallForm::MemberCaptchaRes member::Captcha(model::Context& ctx, const mallForm::MemberCaptchaReq&) {
    captcha::VerifyImage img = captcha::GetVerifyImgString(ctx);
    return {img.id, img.image};
}

void member::PhoneVerify(model::Context& ctx, const mallForm::MemberPhoneVerifyReq& req) {
    logic::mall::SendPhoneCode(ctx, GetShopId(ctx), req.phone_country_code, req.phone);
}

void member::EmailVerify(model::Context& ctx, const mallForm::MemberEmailVerifyReq& req) {
    logic::mall::SendEmailCode(ctx, GetShopId(ctx), req.email);
}

void publicMember::ResetPasswordApply(model::Context& ctx, const mallForm::ResetPasswordApplyReq& req) {
    // Reset and verification mails share ApplyLink; the LinkKind tells them apart, and the form
    // supplies the entry link.
    logic::mall::ApplyLink(ctx, GetShopId(ctx), logic::mall::LinkKind::Reset, req.email, req.reset_entry_link);
}

void publicMember::ResetPasswordConfirm(model::Context& ctx, const mallForm::ResetPasswordConfirmReq& req) {
    // The confirm step needs neither member nor shop from the request: the id handed in is what
    // identifies the reset.
    logic::mall::ConfirmReset(ctx, req.reset_id, req.new_password);
}

void publicMember::VerifyEmailApply(model::Context& ctx, const mallForm::VerifyEmailApplyReq& req) {
    logic::mall::ApplyLink(ctx, GetShopId(ctx), logic::mall::LinkKind::Verify, req.email, req.verify_entry_link);
}

void publicMember::VerifyEmailConfirm(model::Context& ctx, const mallForm::VerifyEmailConfirmReq& req) {
    logic::mall::ConfirmVerify(ctx, req.verify_id);
}

}  // namespace mallController
