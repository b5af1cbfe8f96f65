// Requests of the merchant self-registration, the account edit, the own profile and the account
// administration.
#pragma once

#include <optional>
#include <string>

#include "app/form/adminForm/portal.h"
#include "app/form/adminForm/submember.h"
#include "app/form/input/admin_member.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls around a merchant account: the mailed code and registration, the user's own
// profile, avatar and password, and the administration of accounts. Many requests just put a route
// on an embedded input type, so their keys and rules are found in that type and not here. The
// unqualified ones, such as IdInp and AccountListFilter, come from the portal and submember
// headers, and a change there affects the other requests that embed them.
struct MemberEmailVerifyReq {
    static constexpr rec::Route route{"/member/email/verify", "POST", "member", "发送注册邮箱验证码"};
    std::string Email;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &MemberEmailVerifyReq::Email, "required|email", "邮箱"},
    };
};

struct MemberRegisterReq {
    static constexpr rec::Route route{"/member/register", "POST", "member", "商户注册"};
    // Registration and the account edit embed different input types, so a field or rule added for
    // one does not appear in the other.
    input::AdminMemberNewEditInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberRegisterReq::Inp}};
};

struct MemberEditReq {
    static constexpr rec::Route route{"/member/edit", "POST", "member", "新建或修改账号"};
    input::AdminMemberEditInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberEditReq::Inp}};
};

struct MemberProfileReq {
    static constexpr rec::Route route{"/member/profile", "GET", "member", "获取个人信息"};
    static constexpr auto fields = std::tuple{};
};

struct MemberUpdateProfileReq {
    static constexpr rec::Route route{"/member/update_profile", "POST", "member", "修改个人信息"};
    // No value means leave it unchanged, which a plain 0 or empty text could not express. A body
    // of {"realname":"Li"} sets one member and leaves the other three without a value; a sent
    // empty text still counts as sent.
    std::optional<int64_t> mobile;
    // Has no email rule, unlike MemberEmailVerifyReq, so the format of a changed address is not
    // checked by this table.
    std::optional<std::string> email;
    std::optional<std::string> realname;
    std::optional<std::string> sex;
    static constexpr auto fields = std::tuple{
        rec::Field{"mobile", &MemberUpdateProfileReq::mobile, "", "手机号（不传则不修改）"},
        rec::Field{"email", &MemberUpdateProfileReq::email, "", "邮箱（不传则不修改）"},
        rec::Field{"realname", &MemberUpdateProfileReq::realname, "", "真实姓名（不传则不修改）"},
        rec::Field{"sex", &MemberUpdateProfileReq::sex, "", "性别（不传则不修改）"},
    };
};

struct MemberUpdateAvatarReq {
    static constexpr rec::Route route{"/member/update_avatar", "POST", "member", "修改头像"};
    std::string avatar;
    static constexpr auto fields =
        std::tuple{rec::Field{"avatar", &MemberUpdateAvatarReq::avatar, "", "头像"}};
};

struct MemberUpdatePwdReq {
    static constexpr rec::Route route{"/member/update_pwd", "POST", "member", "修改密码"};
    std::string oldPassword;
    // The length limits include both ends: 6 and 16 characters pass, 5 and 17 get the second
    // message. The old password has no length rule, so one that was set under other limits can
    // still be entered and replaced.
    std::string newPassword;
    static constexpr auto fields = std::tuple{
        rec::Field{"oldPassword", &MemberUpdatePwdReq::oldPassword, "required#原密码不能为空", "原密码"},
        rec::Field{"newPassword", &MemberUpdatePwdReq::newPassword,
                   "required|length:6,16#新密码不能为空#新密码需在6~16之间", "新密码"},
    };
};

struct MemberResetPwdReq {
    static constexpr rec::Route route{"/member/reset_pwd", "POST", "member", "重置密码"};
    ResetPwdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberResetPwdReq::Inp}};
};

struct MemberEmailUniqueReq {
    static constexpr rec::Route route{"/member/email_unique", "GET", "member", "邮箱是否唯一"};
    EmailUniqueInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberEmailUniqueReq::Inp}};
};
struct MemberMobileUniqueReq {
    static constexpr rec::Route route{"/member/mobile_unique", "GET", "member", "手机号是否唯一"};
    MobileUniqueInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberMobileUniqueReq::Inp}};
};
struct MemberNameUniqueReq {
    static constexpr rec::Route route{"/member/name_unique", "GET", "member", "账号是否唯一"};
    NameUniqueInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberNameUniqueReq::Inp}};
};

struct MemberViewReq {
    static constexpr rec::Route route{"/member/view", "GET", "member", "账号详情"};
    IdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberViewReq::Inp}};
};

struct MemberListReq {
    static constexpr rec::Route route{"/member/list", "GET", "member", "账号列表"};
    AccountListFilter Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberListReq::Filter}};
};
using MemberListRes = AccountListRes<input::AdminMemberListModel>;

struct MemberMaxSortReq {
    static constexpr rec::Route route{"/member/max_sort", "GET", "member", "最大排序"};
    // Reuses the input of the account detail, so its id follows the same rule in both calls.
    IdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberMaxSortReq::Inp}};
};

struct MemberInfoReq {
    static constexpr rec::Route route{"/member/info", "GET", "member", "获取登录用户信息"};
    // Replaced by the shop of the current login, so a client cannot pick another shop's data
    // through it. MemberProfileReq, the other call about the signed-in user, takes no fields.
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &MemberInfoReq::shop_id, "", "店铺ID（由当前登录店铺替换）"},
    };
};

struct MemberDeleteReq {
    static constexpr rec::Route route{"/member/delete", "POST", "member", "删除账号"};
    // One account per call: the member is a single id and not a list.
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberDeleteReq::id, "required#会员ID不能为空", "会员ID"},
    };
};

}  // namespace adminForm
