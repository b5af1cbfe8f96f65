// Requests of the social sign-in routes (/oauth).
#pragma once

#include <string>

#include "utility/record/record.h"

namespace oauthForm {

#define TARVO_OAUTH_START(Name, Path, Title)                                                                \
    struct Name {                                                                                           \
        static constexpr rec::Route route{Path, "GET", "oauth", Title};                                     \
        std::string return_url;                                                                             \
        static constexpr auto fields = std::tuple{                                                          \
            rec::Field{"return_url", &Name::return_url, "required|min-length:1#回调地址不能为空#回调地址错误", \
                       "回调地址"}};                                                                        \
    };
#define TARVO_OAUTH_CALLBACK(Name, Path, Title)                      \
    struct Name {                                                    \
        static constexpr rec::Route route{Path, "GET", "oauth", Title}; \
        std::string code;                                            \
        std::string state;                                           \
        static constexpr auto fields = std::tuple{                   \
            rec::Field{"code", &Name::code, "", "授权码"},           \
            rec::Field{"state", &Name::state, "", "状态"}};          \
    };
#define TARVO_OAUTH_NONE(Name, Path, Title)                          \
    struct Name {                                                    \
        static constexpr rec::Route route{Path, "GET", "oauth", Title}; \
        static constexpr auto fields = std::tuple{};                 \
    };

TARVO_OAUTH_START(GoogleReq, "/google", "Google登录")
TARVO_OAUTH_CALLBACK(GoogleCallbackReq, "/google/callback", "Google登录回调")
TARVO_OAUTH_START(MicrosoftReq, "/microsoft", "Microsoft登录")
TARVO_OAUTH_CALLBACK(MicrosoftCallbackReq, "/microsoft/callback", "Microsoft登录回调")
TARVO_OAUTH_NONE(FacebookReq, "/facebook", "Facebook登录")
TARVO_OAUTH_NONE(FacebookCallbackReq, "/facebook/callback", "Facebook登录回调")
TARVO_OAUTH_NONE(TwitterReq, "/twitter", "Twitter登录")
TARVO_OAUTH_NONE(TwitterCallbackReq, "/twitter/callback", "Twitter登录回调")

TARVO_OAUTH_CALLBACK(WechatCallbackReq, "/wechat/callback", "微信登录回调")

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

#undef TARVO_OAUTH_START
#undef TARVO_OAUTH_CALLBACK
#undef TARVO_OAUTH_NONE

}  // namespace oauthForm
