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

#undef TARVO_OAUTH_START
#undef TARVO_OAUTH_CALLBACK
#undef TARVO_OAUTH_NONE

}  // namespace oauthForm
