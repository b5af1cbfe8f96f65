// Requests of the merchant self-registration and the account edit.
#pragma once

#include <string>

#include "app/form/input/admin_member.h"
#include "utility/record/record.h"

namespace adminForm {

struct MemberEmailVerifyReq {
    static constexpr rec::Route route{"/member/email/verify", "POST", "member", "发送注册邮箱验证码"};
    std::string Email;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &MemberEmailVerifyReq::Email, "required|email", "邮箱"},
    };
};

struct MemberRegisterReq {
    static constexpr rec::Route route{"/member/register", "POST", "member", "商户注册"};
    input::AdminMemberNewEditInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberRegisterReq::Inp}};
};

struct MemberEditReq {
    static constexpr rec::Route route{"/member/edit", "POST", "member", "新建或修改账号"};
    input::AdminMemberEditInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberEditReq::Inp}};
};

}  // namespace adminForm
