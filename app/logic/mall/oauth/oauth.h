// Social sign-in: the provider-row services and the sign-in flows of the /oauth routes.
//
// Provider configurations are built once at start (InitOauth) from the "oauth" setting and
// `server.domain`; the providers' addresses are the static `oauth.` settings.
#pragma once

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

}  // namespace logic::mall
