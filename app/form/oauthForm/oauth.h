// Requests of the social sign-in routes (/oauth).
#pragma once

#include <string>

#include "utility/record/record.h"

namespace oauthForm {

// The fields a provider's start and callback take; each route below adds its own address.
struct StartFields {
    std::string return_url;
    static constexpr auto fields = std::tuple{
        rec::Field{"return_url", &StartFields::return_url, "required|min-length:1#回调地址不能为空#回调地址错误",
                   "回调地址"}};
};
struct CallbackFields {
    std::string code;
    std::string state;
    static constexpr auto fields = std::tuple{rec::Field{"code", &CallbackFields::code, "", "授权码"},
                                              rec::Field{"state", &CallbackFields::state, "", "状态"}};
};
// Providers that are not supported read nothing.
struct NoFields {
    static constexpr auto fields = std::tuple{};
};

struct GoogleReq : StartFields {
    static constexpr rec::Route route{"/google", "GET", "oauth", "Google登录"};
};
struct GoogleCallbackReq : CallbackFields {
    static constexpr rec::Route route{"/google/callback", "GET", "oauth", "Google登录回调"};
};
struct MicrosoftReq : StartFields {
    static constexpr rec::Route route{"/microsoft", "GET", "oauth", "Microsoft登录"};
};
struct MicrosoftCallbackReq : CallbackFields {
    static constexpr rec::Route route{"/microsoft/callback", "GET", "oauth", "Microsoft登录回调"};
};
struct FacebookReq : NoFields {
    static constexpr rec::Route route{"/facebook", "GET", "oauth", "Facebook登录"};
};
struct FacebookCallbackReq : NoFields {
    static constexpr rec::Route route{"/facebook/callback", "GET", "oauth", "Facebook登录回调"};
};
struct TwitterReq : NoFields {
    static constexpr rec::Route route{"/twitter", "GET", "oauth", "Twitter登录"};
};
struct TwitterCallbackReq : NoFields {
    static constexpr rec::Route route{"/twitter/callback", "GET", "oauth", "Twitter登录回调"};
};
struct WechatCallbackReq : CallbackFields {
    static constexpr rec::Route route{"/wechat/callback", "GET", "oauth", "微信登录回调"};
};

// `auth_id` is required of the client but names nothing: the server draws the hand-off id.
struct WechatReq {
    static constexpr rec::Route route{"/wechat", "GET", "oauth", "微信登录"};
    std::string from;
    std::string return_url;
    std::string auth_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"from", &WechatReq::from, "required|min-length:1#来源不能为空#from错误", "来源: app或web"},
        rec::Field{"return_url", &WechatReq::return_url, "required|min-length:1#回调地址不能为空#return_url错误",
                   "回调地址"},
        rec::Field{"auth_id", &WechatReq::auth_id, "required|min-length:1#来源不能为空#auth_id错误", "授权id"}};
};
// The web source's answer: the QR code of the authorization address and the hand-off id that
// /oauth/wechat/check takes.
struct WechatRes {
    std::string qr_code;
    std::string link;
    std::string auth_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"qr_code", &WechatRes::qr_code, "", "二维码(data:image/jpg;base64,...)"},
        rec::Field{"link", &WechatRes::link, "", "链接"},
        rec::Field{"auth_id", &WechatRes::auth_id, "", "授权id"}};
};

struct WechatCheckReq {
    static constexpr rec::Route route{"/wechat/check", "GET", "oauth", "微信扫码登录结果"};
    std::string auth_id;
    static constexpr auto fields = std::tuple{
        rec::Field{"auth_id", &WechatCheckReq::auth_id, "required|min-length:1#来源不能为空#auth_id错误", "授权id"}};
};
struct WechatCheckRes {
    std::string access_token;
    static constexpr auto fields = std::tuple{rec::Field{"access_token", &WechatCheckRes::access_token, "", "会员令牌"}};
};

}  // namespace oauthForm
