#include "router/router.h"

#include "app/controller/oauthController/oauth.h"
#include "internal/http/bind.h"

namespace router {

void Api(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/api", [&](http::RouterGroup& group) {
        // Open callback API controllers are bound here (no authentication).
        if (more) more(group);
    });
}

void Notify(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/notify", [&](http::RouterGroup& group) {
        // Payment-gateway notification controller.
        if (more) more(group);
    });
}

void Oauth(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/oauth", [&](http::RouterGroup& group) {
        // Social sign-in (no token).
        group.bind(&oauthController::oauth::Google, &oauthController::oauth::GoogleCallback,
                   &oauthController::oauth::Microsoft, &oauthController::oauth::MicrosoftCallback,
                   &oauthController::oauth::Wechat, &oauthController::oauth::WechatCallback,
                   &oauthController::oauth::WechatCheck, &oauthController::oauth::Facebook, &oauthController::oauth::FacebookCallback,
                   &oauthController::oauth::Twitter, &oauthController::oauth::TwitterCallback);
        if (more) more(group);
    });
}

void Docs(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/docs", [&](http::RouterGroup& group) {
        // Documentation controller.
        if (more) more(group);
    });
}

}  // namespace router
