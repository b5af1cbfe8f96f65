// Requests and replies of the open console login.
#pragma once

#include <string>

#include "app/form/adminForm/login.h"
#include "utility/record/record.h"

namespace apiForm {

struct LoginCheckReq {
    static constexpr rec::Route route{"/login/check", "GET", "login", "登录检查"};
    static constexpr auto fields = std::tuple{};
};

struct LoginCheckRes {
    bool isValidCodeLogin = false;
    std::string message;
    std::string result;
    static constexpr auto fields = std::tuple{
        rec::Field{"isValidCodeLogin", &LoginCheckRes::isValidCodeLogin, "", "是否验证码登录"},
        rec::Field{"message", &LoginCheckRes::message, "", "提示信息"},
        rec::Field{"result", &LoginCheckRes::result, "", "结果"},
    };
};

// The console login itself (captcha, password, token), at the same address.
using LoginReq = adminForm::LoginSignReq;
using LoginRes = adminForm::LoginSignRes;

// The token is read as the console reads it (header, cookie "token", parameter "authorization").
struct LoginLogoutReq {
    static constexpr rec::Route route{"/login/logout", "GET", "login", "注销登录"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace apiForm
