// Requests and replies of the console login.
#pragma once

#include <string>

#include "app/form/input/admin_member.h"
#include "app/form/input/admin_submember.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the console login for merchants and for staff. The client first fetches a captcha,
// shows the picture, and sends the captcha's id back as cid with the typed answer as code, next to
// the name and password. Logging out sends no fields.
struct LoginCaptchaReq {
    static constexpr rec::Route route{"/login/captcha", "GET", "login", "获取登录验证码"};
    static constexpr auto fields = std::tuple{};
};

struct LoginCaptchaRes {
    std::string Cid;
    // A data URI and not bare base64, so a client can use it as an image source without adding a
    // prefix.
    std::string Base64;
    static constexpr auto fields = std::tuple{
        rec::Field{"cid", &LoginCaptchaRes::Cid, "", "验证码ID"},
        rec::Field{"base64", &LoginCaptchaRes::Base64, "", "验证码图片（PNG data URI）"},
    };
};

struct LoginSignReq {
    static constexpr rec::Route route{"/login/sign", "POST", "login", "账号登录"};
    std::string Username;
    std::string Password;
    std::string Cid;
    // Unlike in the staff sign-in, a missing id or answer is stopped by the rules here, with a
    // message of its own for either one.
    std::string Code;
    std::string Device;
    static constexpr auto fields = std::tuple{
        rec::Field{"username", &LoginSignReq::Username, "required#用户名不能为空", "用户名"},
        rec::Field{"password", &LoginSignReq::Password, "required#密码不能为空", "密码"},
        rec::Field{"cid", &LoginSignReq::Cid, "required#验证码ID不能为空", "验证码ID"},
        rec::Field{"code", &LoginSignReq::Code, "required#验证码不能为空", "验证码"},
        rec::Field{"device", &LoginSignReq::Device, "", "登录设备"},
    };
};

using LoginSignRes = input::AdminMemberLoginSignModel;

// The staff sign-in. An empty captcha id or answer is refused as a wrong answer (CODE_ERROR).
struct LoginSubSignReq {
    static constexpr rec::Route route{"/login/sub/sign", "POST", "login", "子账户登录"};
    std::string Username;
    std::string Password;
    std::string Cid;
    std::string Code;
    std::string Device;
    // The empty rules of cid and code matter: with "required" there, an empty answer would fail
    // validation before the sign-in could reply CODE_ERROR, and clients that look for that code
    // would miss it.
    static constexpr auto fields = std::tuple{
        rec::Field{"username", &LoginSubSignReq::Username, "required#用户名不能为空", "用户名"},
        rec::Field{"password", &LoginSubSignReq::Password, "required#密码不能为空", "密码"},
        rec::Field{"cid", &LoginSubSignReq::Cid, "", "验证码ID"},
        rec::Field{"code", &LoginSubSignReq::Code, "", "验证码"},
        rec::Field{"device", &LoginSubSignReq::Device, "", "登录设备"},
    };
};

using LoginSubSignRes = input::AdminSubmemberLoginSignModel;

struct LoginLogoutReq {
    static constexpr rec::Route route{"/login/logout", "POST", "login", "注销登录"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace adminForm
