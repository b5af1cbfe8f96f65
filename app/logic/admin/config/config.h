// sConfig: the typed business settings over the admin_configs store.
#pragma once

#include "app/service/admin/config.h"

namespace logic::admin {

// Declares one typed reader per business setting, each needing only the request context. The
// return type shows how trouble is reported: a Setting carries an optional value beside an error
// text, and Currency returns a plain record because it has a default to fall back on.
class sConfig : public service::admin::IConfig {
public:
    // Empty both when nothing is stored and when the stored text cannot be decoded; the second
    // case is logged.
    std::optional<adminForm::SysAllLang> Lang(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysInsureConfig> Insure(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysOssConfig> Oss(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysRegisterConfig> Register(model::Context& ctx) override;
    adminForm::SysCurrencyConfig Currency(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysPayConfig> Pay(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysOauthConfig> Oauth(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysExchangeConfig> Exchange(model::Context& ctx) override;
    service::admin::Setting<adminForm::SysAiConfig> Ai(model::Context& ctx) override;
    // For the four route lists, an unset list comes back as an empty one.
    service::admin::Setting<std::vector<std::string>> RouterAdminExceptAuth(model::Context& ctx) override;
    service::admin::Setting<std::vector<std::string>> RouterMallExceptAuth(model::Context& ctx) override;
    service::admin::Setting<std::vector<std::string>> RouterAdminExceptLogin(model::Context& ctx) override;
    service::admin::Setting<std::vector<std::string>> RouterMallExceptLogin(model::Context& ctx) override;
};

}  // namespace logic::admin
