// IConfig: the typed business settings over the admin_configs store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"
#include "utility/secret/secret_json.h"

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
    // Always a record. Unset or undecodable: the payment defaults of the configuration file.
    // A stored secret that does not open: the record with that secret empty, and the error.
    virtual Setting<adminForm::SysPayConfig> Pay(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysOauthConfig> Oauth(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysExchangeConfig> Exchange(model::Context& ctx) = 0;
    virtual Setting<adminForm::SysAiConfig> Ai(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterAdminExceptAuth(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterMallExceptAuth(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterAdminExceptLogin(model::Context& ctx) = 0;
    virtual Setting<std::vector<std::string>> RouterMallExceptLogin(model::Context& ctx) = 0;
};

// The shape of a well-known setting's record (which members it declares, which are secret);
// none for other names and for the lists of texts. The store seals and opens secrets by it.
const secret::Schema* SettingSchema(std::string_view name);

IConfig& Config();
void RegisterConfig(std::shared_ptr<IConfig> impl);

}  // namespace service::admin
