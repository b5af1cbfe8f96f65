// The social sign-in routes (/oauth, no token): each start redirects to its provider, each
// callback back to the storefront page with the member token.
#pragma once

#include "app/form/oauthForm/oauth.h"
#include "app/model/context.h"

namespace oauthController {

struct oauth {
    void Google(model::Context& ctx, const oauthForm::GoogleReq& req);
    void GoogleCallback(model::Context& ctx, const oauthForm::GoogleCallbackReq& req);
    void Microsoft(model::Context& ctx, const oauthForm::MicrosoftReq& req);
    void MicrosoftCallback(model::Context& ctx, const oauthForm::MicrosoftCallbackReq& req);
    // "app": a 302 to WeChat's authorization page; "web": the page's QR code and hand-off id.
    oauthForm::WechatRes Wechat(model::Context& ctx, const oauthForm::WechatReq& req);
    void WechatCallback(model::Context& ctx, const oauthForm::WechatCallbackReq& req);
    oauthForm::WechatCheckRes WechatCheck(model::Context& ctx, const oauthForm::WechatCheckReq& req);
    // Not offered: "oauth: not support", nothing read or written.
    void Facebook(model::Context& ctx, const oauthForm::FacebookReq& req);
    void FacebookCallback(model::Context& ctx, const oauthForm::FacebookCallbackReq& req);
    void Twitter(model::Context& ctx, const oauthForm::TwitterReq& req);
    void TwitterCallback(model::Context& ctx, const oauthForm::TwitterCallbackReq& req);
};

}  // namespace oauthController
