// IConfig: the typed business settings over the admin_configs store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"

namespace service::admin {

// A setting as read: the record (absent when the setting is unset) and the decoding failure,
// if the stored text did not decode (the record then holds what did decode).
template <class T>
struct Setting {
    std::optional<T> value;
    std::string error;
    bool ok() const { return error.empty(); }
};

class IConfig {
public:
    virtual ~IConfig() = default;
    // "lang"; a stored text that is not valid JSON reads as unset.
    virtual std::optional<adminForm::SysAllLang> Lang(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysInsureConfig> Insure(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysOssConfig> Oss(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysRegisterConfig> Register(model::Context& ctx) = 0;
    // Unset or undecodable: pay ["USD"], view ["USD"].
    virtual adminForm::SysCurrencyConfig Currency(model::Context& ctx) = 0;
    // Unset or undecodable: the payment defaults of the configuration file.
    virtual adminForm::SysPayConfig Pay(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysOauthConfig> Oauth(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysExchangeConfig> Exchange(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysAiConfig> Ai(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterAdminExceptAuth(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterMallExceptAuth(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterAdminExceptLogin(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterMallExceptLogin(model::Context& ctx) = 0;
};

IConfig& Config();
void RegisterConfig(std::shared_ptr<IConfig> impl);

}  // namespace service::admin
