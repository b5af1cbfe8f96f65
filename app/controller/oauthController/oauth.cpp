/*
 * Turns the results of the sign-in logic into HTTP replies. A start route redirects to the address
 * the logic builds, a callback redirects to one flagged as carrying a token, and WechatCheck
 * returns its token in the reply body instead. The WeChat start has two outcomes, chosen by
 * whether the logic gave a location. The Facebook and Twitter routes just throw.
 */
#include "app/controller/oauthController/oauth.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/logic/mall/oauth/oauth.h"
#include "internal/http/request.h"

namespace oauthController {
namespace {

// A 302 to the address; a reply that carries a token is neither cached nor passed on as referrer.
void Redirect(model::Context& ctx, const std::string& location, bool token) {
    http::Response& reply = ctx.Request->Reply();
    reply.SetStatus(302);
    reply.SetHeader("Location", location);
    reply.SetHeader("Content-Type", "text/plain; charset=utf-8");
    if (token) {
        reply.SetHeader("Cache-Control", "no-store");
        reply.SetHeader("Referrer-Policy", "no-referrer");
    }
    reply.Write("Found");
}

// A plain runtime_error without a code of its own; the four routes that call it use neither the
// context nor the form.
[[noreturn]] void NotSupport() { throw std::runtime_error("oauth: not support"); }

}  // namespace

void oauth::Google(model::Context& ctx, const oauthForm::GoogleReq& req) {
    Redirect(ctx, logic::mall::OauthStart(ctx, "google", req.return_url), false);
}
void oauth::GoogleCallback(model::Context& ctx, const oauthForm::GoogleCallbackReq& req) {
    Redirect(ctx, logic::mall::OauthCallback(ctx, "google", req.code, req.state), true);
}
void oauth::Microsoft(model::Context& ctx, const oauthForm::MicrosoftReq& req) {
    Redirect(ctx, logic::mall::OauthStart(ctx, "microsoft", req.return_url), false);
}
void oauth::MicrosoftCallback(model::Context& ctx, const oauthForm::MicrosoftCallbackReq& req) {
    Redirect(ctx, logic::mall::OauthCallback(ctx, "microsoft", req.code, req.state), true);
}
oauthForm::WechatRes oauth::Wechat(model::Context& ctx, const oauthForm::WechatReq& req) {
    logic::mall::WechatStarted started = logic::mall::WechatStart(ctx, req.from, req.return_url);
    // A filled location selects the redirect; an empty one falls through to the QR code and
    // hand-off id.
    if (!started.location.empty()) {
        Redirect(ctx, started.location, false);
        // Redirect has already written the reply, so the exception keeps a WechatRes from being
        // returned on top of it.
        throw http::RequestEnded();
    }
    return {std::move(started.qrCode), "", std::move(started.handoff)};
}
void oauth::WechatCallback(model::Context& ctx, const oauthForm::WechatCallbackReq& req) {
    // Without a location nothing is written here and the handler simply returns.
    if (auto location = logic::mall::WechatCallback(ctx, req.code, req.state)) Redirect(ctx, *location, true);
}
oauthForm::WechatCheckRes oauth::WechatCheck(model::Context& ctx, const oauthForm::WechatCheckReq& req) {
    std::string token = logic::mall::WechatCheck(ctx, req.auth_id);
    // This reply does not pass through Redirect, so it has to forbid caching of the token itself.
    ctx.Request->Reply().SetHeader("Cache-Control", "no-store");
    return {std::move(token)};
}
void oauth::Facebook(model::Context&, const oauthForm::FacebookReq&) { NotSupport(); }
void oauth::FacebookCallback(model::Context&, const oauthForm::FacebookCallbackReq&) { NotSupport(); }
void oauth::Twitter(model::Context&, const oauthForm::TwitterReq&) { NotSupport(); }
void oauth::TwitterCallback(model::Context&, const oauthForm::TwitterCallbackReq&) { NotSupport(); }

}  // namespace oauthController
