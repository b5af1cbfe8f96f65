/*
 * Binds the route groups that ask for no login of their own: /api, /notify, /oauth and /docs. Each
 * function opens its prefix on the root group, binds its handlers and then runs the caller's extra
 * bindings in the same group. None of them adds middleware, so a handler that needs proof of who
 * is calling has to check it itself, by token or by signature.
 */
#include "app/controller/apiController/base.h"
#include "app/controller/apiController/dict.h"
#include "app/controller/apiController/log.h"
#include "app/controller/apiController/login.h"
#include "app/controller/apiController/member.h"
#include "app/controller/apiController/qyn.h"
#include "app/controller/docController/doc.h"
#include "app/controller/notifyController/payment.h"
#include "app/controller/oauthController/oauth.h"
#include "internal/http/bind.h"
#include "router/router.h"

namespace router {

void Api(model::Context&, http::RouterGroup& root, const More& more) {
    // With no middleware in the group, a handler added here is open to callers without a token
    // unless it does its own check.
    root.Group("/api", [&](http::RouterGroup& group) {
        // No authentication: the log views check the console token themselves.
        group.bind(&apiController::base::Lang, &apiController::base::IpLocation, &apiController::base::Export,
                   &apiController::dict::Attribute, &apiController::log::Clear, &apiController::log::List,
                   &apiController::log::Export, &apiController::login::Check, &apiController::login::Sign,
                   &apiController::login::Logout, &apiController::member::Profile);
        // The sourcing platform's callbacks: the signature proves the sender.
        group.bind(&apiController::qyn::ReceiveExamine, &apiController::qyn::ReceiveOrderShip,
                   &apiController::qyn::ReceiveBarCodeRate);
        // The default more is an empty function, and calling that would throw, so it is tested
        // first. Its routes get no authentication from this group either.
        if (more) more(group);
    });
}

void Notify(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/notify", [&](http::RouterGroup& group) {
        // Payment-gateway notifications: no login, each checks the gateway's signature.
        group.bind(&notifyController::cPayment::PaymentNotify, &notifyController::cPayment::RefundNotify);
        if (more) more(group);
    });
}

void Oauth(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/oauth", [&](http::RouterGroup& group) {
        // Social sign-in (no token).
        group.bind(&oauthController::oauth::Google, &oauthController::oauth::GoogleCallback,
                   &oauthController::oauth::Microsoft, &oauthController::oauth::MicrosoftCallback,
                   &oauthController::oauth::Wechat, &oauthController::oauth::WechatCallback,
                   &oauthController::oauth::WechatCheck, &oauthController::oauth::Facebook,
                   &oauthController::oauth::FacebookCallback, &oauthController::oauth::Twitter,
                   &oauthController::oauth::TwitterCallback);
        if (more) more(group);
    });
}

void Docs(model::Context&, http::RouterGroup& root, const More& more) {
    root.Group("/docs", [&](http::RouterGroup& group) {
        // The three documentation handlers are bound without a token check, the one for the admin
        // API included, so this group does not limit who reads them.
        group.bind(&docController::cDoc::GetAdminAPIDoc, &docController::cDoc::GetMallAPIDoc,
                   &docController::cDoc::GetOpenAPIDoc);
        if (more) more(group);
    });
}

}  // namespace router
