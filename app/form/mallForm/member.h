// Requests and replies of the storefront's member accounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace mallForm {

// Describes the member account calls: registration, login, token renewal and logout, the profile
// and its changes, and the verification steps around them. Some calls come in pairs, where the
// first leads to an id or code that the second takes: captcha before login, a phone or email code
// before registration, and apply before confirm for password reset and email verification.
// Requests with an empty fields tuple declare nothing in the body, so the member has to come from
// the request's context. In a rule string the text after # is the message for a broken rule.
struct MemberRegisterReq {
    static constexpr rec::Route route{"/member/register", "POST", "member", "会员注册"};
    std::string password;
    std::string email;
    std::string first_name;
    std::string last_name;
    // Its limit of 128 equals the 64 allowed for first_name plus the 64 for last_name, so a nick
    // made by joining the two directly still fits.
    std::string nick;
    std::string phone_country_code;
    std::string phone;
    // The code sent by the phone or email verification call; it has no rule, so an empty one gets
    // past the field rules.
    std::string code;
    std::string avatar;
    static constexpr auto fields = std::tuple{
        rec::Field{"password", &MemberRegisterReq::password, "required#密码不能为空", "密码"},
        rec::Field{"email", &MemberRegisterReq::email, "email|max-length:128#非法email", "邮箱"},
        rec::Field{"first_name", &MemberRegisterReq::first_name, "required|max-length:64#姓不能为空", "名"},
        rec::Field{"last_name", &MemberRegisterReq::last_name, "required|max-length:64#名不能为空", "姓"},
        rec::Field{"nick", &MemberRegisterReq::nick, "required|max-length:128#昵称不能为空", "昵称"},
        rec::Field{"phone_country_code", &MemberRegisterReq::phone_country_code, "", "手机国家区号"},
        rec::Field{"phone", &MemberRegisterReq::phone, "max-length:32", "手机号"},
        rec::Field{"code", &MemberRegisterReq::code, "", "验证码"},
        rec::Field{"avatar", &MemberRegisterReq::avatar, "max-length:512", "头像"},
    };
};

struct MemberRegisterRes {
    // Signed here, while MemberProfileRes and MemberIdRes declare the member id unsigned; mind the
    // conversion when an id passes between them.
    int64_t member_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"member_id", &MemberRegisterRes::member_id, "", "会员id"}};
};

struct MemberLoginReq {
    static constexpr rec::Route route{"/member/login", "POST", "member", "会员登录"};
    std::string email;
    // Takes precedence over email. Neither has a rule, so a body with neither gets past the field
    // rules and the login code has to deal with it.
    std::string phone;
    std::string password;
    // The cid from MemberCaptchaRes, telling which captcha the code answers.
    std::string cid;
    std::string code;
    std::string lang;
    std::string zone;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &MemberLoginReq::email, "", "邮箱"},
        rec::Field{"phone", &MemberLoginReq::phone, "", "手机号（优先）"},
        rec::Field{"password", &MemberLoginReq::password, "required#密码不能为空", "密码"},
        rec::Field{"cid", &MemberLoginReq::cid, "", "验证码ID"},
        rec::Field{"code", &MemberLoginReq::code, "", "验证码"},
        rec::Field{"lang", &MemberLoginReq::lang, "", "语言"},
        rec::Field{"zone", &MemberLoginReq::zone, "", "时区"},
    };
};

struct MemberTokenRes {
    std::string token;
    static constexpr auto fields = std::tuple{rec::Field{"token", &MemberTokenRes::token, "", "会员token"}};
};

struct MemberRefreshTokenReq {
    static constexpr rec::Route route{"/member/refresh_token", "POST", "member", "刷新会员token"};
    static constexpr auto fields = std::tuple{};
};

struct MemberLogoutReq {
    static constexpr rec::Route route{"/member/logout", "POST", "member", "会员退出"};
    static constexpr auto fields = std::tuple{};
};

struct MemberProfileReq {
    static constexpr rec::Route route{"/member/profile", "POST", "member", "会员资料"};
    static constexpr auto fields = std::tuple{};
};

struct MemberProfileRes {
    uint64_t member_id = 0;
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string nick;
    std::string phone;
    std::string avatar;
    // Optional, so a member without a recorded time can be told from one with a real date.
    std::optional<utility::DateTime> create_time;
    // Described to clients as the registration IP, whatever the name suggests.
    std::string last_ip;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberProfileRes::member_id, "", "会员id"},
        rec::Field{"email", &MemberProfileRes::email, "", "邮箱"},
        rec::Field{"first_name", &MemberProfileRes::first_name, "", "名"},
        rec::Field{"last_name", &MemberProfileRes::last_name, "", "姓"},
        rec::Field{"nick", &MemberProfileRes::nick, "", "昵称"},
        rec::Field{"phone", &MemberProfileRes::phone, "", "手机号"},
        rec::Field{"avatar", &MemberProfileRes::avatar, "", "头像"},
        rec::Field{"create_time", &MemberProfileRes::create_time, "", "注册时间"},
        rec::Field{"last_ip", &MemberProfileRes::last_ip, "", "注册IP"},
    };
};

// Not a free-form patch: first_name and last_name are required on every update, while an empty
// email, phone or avatar leaves the stored value alone. A client changing only the avatar
// therefore sends both names along, and cannot clear a phone number by sending it empty.
struct MemberUpdateReq {
    static constexpr rec::Route route{"/member/update", "POST", "member", "修改会员资料"};
    std::string email;
    std::string first_name;
    std::string last_name;
    // Accepted but not used, since the nick is composed of first_name and last_name; changing
    // either name changes the nick too.
    std::string nick;
    std::string phone;
    std::string avatar;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &MemberUpdateReq::email, "email|max-length:128#非法email", "邮箱（空则不修改）"},
        rec::Field{"first_name", &MemberUpdateReq::first_name, "required|max-length:64#姓不能为空", "名"},
        rec::Field{"last_name", &MemberUpdateReq::last_name, "required|max-length:64#名不能为空", "姓"},
        rec::Field{"nick", &MemberUpdateReq::nick, "", "昵称（不使用：昵称为名加姓）"},
        rec::Field{"phone", &MemberUpdateReq::phone, "max-length:32", "手机号（空则不修改）"},
        rec::Field{"avatar", &MemberUpdateReq::avatar, "max-length:512", "头像（空则不修改）"},
    };
};

struct MemberIdRes {
    uint64_t member_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"member_id", &MemberIdRes::member_id, "", "会员id"}};
};

// Takes the current password as well as the new one typed twice. Each rule looks at one field, so
// the tuple ensures that all three are present but does not compare password_1 with password_2.
struct MemberChangePwdReq {
    static constexpr rec::Route route{"/member/change_pwd", "POST", "member", "修改会员密码"};
    std::string current_pwd;
    std::string password_1;
    std::string password_2;
    static constexpr auto fields = std::tuple{
        rec::Field{"current_pwd", &MemberChangePwdReq::current_pwd, "required#当前密码不能为空", "当前密码"},
        rec::Field{"password_1", &MemberChangePwdReq::password_1, "required#密码1不能为空", "新密码"},
        rec::Field{"password_2", &MemberChangePwdReq::password_2, "required#密码2不能为空", "再次输入新密码"},
    };
};

struct MemberChangePwdRes {
    std::string result;
    static constexpr auto fields = std::tuple{rec::Field{"result", &MemberChangePwdRes::result, "", "ok"}};
};

struct MemberCaptchaReq {
    static constexpr rec::Route route{"/member/captcha", "GET", "member", "登录验证码"};
    static constexpr auto fields = std::tuple{};
};

struct MemberCaptchaRes {
    std::string cid;
    // A complete data URI holding the PNG, not bare base64, so a page can use it directly as an
    // image source.
    std::string base64;
    static constexpr auto fields = std::tuple{
        rec::Field{"cid", &MemberCaptchaRes::cid, "", "验证码ID"},
        rec::Field{"base64", &MemberCaptchaRes::base64, "", "验证码图片（PNG data URI）"},
    };
};

struct MemberPhoneVerifyReq {
    static constexpr rec::Route route{"/member/phone/verify", "POST", "member", "发送注册短信验证码"};
    std::string phone_country_code;
    std::string phone;
    static constexpr auto fields = std::tuple{
        rec::Field{"phone_country_code", &MemberPhoneVerifyReq::phone_country_code, "", "手机国家区号"},
        rec::Field{"phone", &MemberPhoneVerifyReq::phone, "", "手机号"},
    };
};

struct MemberEmailVerifyReq {
    static constexpr rec::Route route{"/member/email/verify", "POST", "member", "发送注册邮箱验证码"};
    std::string email;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &MemberEmailVerifyReq::email, "", "邮箱"},
    };
};

struct ResetPasswordApplyReq {
    static constexpr rec::Route route{"/member/reset_password/apply", "POST", "member", "申请重置密码邮件"};
    std::string email;
    // The page on this shop's domain where the reset is carried on; the client supplies it with
    // each application.
    std::string reset_entry_link;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &ResetPasswordApplyReq::email, "required|email", "邮箱"},
        rec::Field{"reset_entry_link", &ResetPasswordApplyReq::reset_entry_link, "required",
                   "重置密码页地址（本店铺域名）"},
    };
};

// Second step of a reset. The email is not sent again, so reset_id alone links the new password to
// the earlier application.
struct ResetPasswordConfirmReq {
    static constexpr rec::Route route{"/member/reset_password/confirm", "POST", "member", "重置密码"};
    std::string reset_id;
    std::string new_password;
    static constexpr auto fields = std::tuple{
        rec::Field{"reset_id", &ResetPasswordConfirmReq::reset_id, "required", "重置id"},
        rec::Field{"new_password", &ResetPasswordConfirmReq::new_password, "required", "新密码"},
    };
};

struct VerifyEmailApplyReq {
    static constexpr rec::Route route{"/member/verify_email/apply", "POST", "member", "申请邮箱验证邮件"};
    std::string email;
    std::string verify_entry_link;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &VerifyEmailApplyReq::email, "required|email", "邮箱"},
        rec::Field{"verify_entry_link", &VerifyEmailApplyReq::verify_entry_link, "required",
                   "邮箱验证页地址（本店铺域名）"},
    };
};

// Second step of email verification. verify_id is the whole body, so it has to lead back to the
// application it came from.
struct VerifyEmailConfirmReq {
    static constexpr rec::Route route{"/member/verify_email/confirm", "POST", "member", "验证邮箱"};
    std::string verify_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"verify_id", &VerifyEmailConfirmReq::verify_id, "required", "验证id"},
    };
};

}  // namespace mallForm
