// Social sign-in: the provider-row services and the sign-in flows of the /oauth routes.
//
// Provider configurations are built once at start (InitOauth) from the "oauth" setting and
// `server.domain`; the providers' addresses are the static `oauth.` settings.
#pragma once

#include <optional>
#include <string>

#include "app/service/mall/oauth.h"

namespace logic::mall {

class sGoogle : public service::mall::IGoogle {
public:
    entity::MallOauthGoogle ReadByThirdUserid(model::Context& ctx, std::string_view id) override;
    void Create(model::Context& ctx, const entity::MallOauthGoogle& row) override;
};

class sMicrosoft : public service::mall::IMicrosoft {
public:
    entity::MallOauthMicrosoft ReadByThirdUserid(model::Context& ctx, std::string_view id) override;
    void Create(model::Context& ctx, const entity::MallOauthMicrosoft& row) override;
};

class sWechat : public service::mall::IWechat {
public:
    entity::MallOauthWechat ReadByOpenid(model::Context& ctx, std::string_view openid) override;
    void Create(model::Context& ctx, const entity::MallOauthWechat& row) override;
};

// Builds the provider configurations from the "oauth" setting (missing or unreadable: empty
// and disabled). Throws std::runtime_error("server.domain not set") when the setting is there
// and `server.domain` is empty.
void InitOauth(model::Context& ctx);

// The start of a Google or Microsoft sign-in ("google", "microsoft"): checks the return
// address, keeps the state and answers the provider's authorization address; sets the state
// cookie on the reply.
std::string OauthStart(model::Context& ctx, const std::string& provider, const std::string& returnUrl);
// The callback: answers the address the browser goes on to (the return address with the token).
std::string OauthCallback(model::Context& ctx, const std::string& provider, const std::string& code,
                          const std::string& state);

// The start of a WeChat sign-in, `from` "app" (the WeChat app's browser: `location` is the
// authorization page to redirect to) or "web" (a desktop page: `qrCode` shows that page to the
// phone and `handoff` is the id the page polls WechatCheck with). The return address must be
// on a shop domain for both. Any other `from`: `from` + "来源不合法".
struct WechatStarted {
    std::string location, qrCode, handoff;
};
WechatStarted WechatStart(model::Context& ctx, const std::string& from, const std::string& returnUrl);
// The callback: the app source answers the return address with the token; the web source
// leaves the token for WechatCheck (300 s) and answers none.
std::optional<std::string> WechatCallback(model::Context& ctx, const std::string& code, const std::string& state);
// The token a WeChat web sign-in left under the hand-off id, removed as it is read;
// "authorization failed" while there is none.
std::string WechatCheck(model::Context& ctx, const std::string& authId);

}  // namespace logic::mall
