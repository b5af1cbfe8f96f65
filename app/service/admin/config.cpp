/*
 * Looks up the schema of a named setting and checks a currency against the configured view list.
 */
#include "app/service/admin/config.h"

#include <array>
#include <utility>

#include "app/service/admin/viewcurrency.h"
#include "app/service/registry.h"
#include "utility/secret/schema.h"
#include "xerror/xerror.h"

namespace service::admin {

const secret::Schema* SettingSchema(std::string_view name) {
    using namespace adminForm;
    // Built once, on the first call; the explicit size 9 has to grow with any added entry.
    static const std::array<std::pair<std::string_view, const secret::Schema*>, 9> kRecords{{
        {"lang", &secret::SchemaOf<SysAllLang>()},
        {"insure", &secret::SchemaOf<SysInsureConfig>()},
        {"oss", &secret::SchemaOf<SysOssConfig>()},
        {"register", &secret::SchemaOf<SysRegisterConfig>()},
        {"currency", &secret::SchemaOf<SysCurrencyConfig>()},
        {"pay", &secret::SchemaOf<SysPayConfig>()},
        {"oauth", &secret::SchemaOf<SysOauthConfig>()},
        {"exchange", &secret::SchemaOf<SysExchangeConfig>()},
        {"ai", &secret::SchemaOf<SysAiConfig>()},
    }};
    for (const auto& [n, schema] : kRecords)
        if (n == name) return schema;
    return nullptr;
}

// The result refers to the caller's own argument, not to the setting, so it is valid only as long
// as that string lives.
const std::string& RequireViewCurrency(model::Context& ctx, const std::string& currency) {
    adminForm::SysCurrencyConfig setting;
    try {
        setting = Config().Currency(ctx);
    } catch (const std::exception&) {
        xerror::MissingUnlessBusy(xerror::SUPPORTED_CURRENCY_NO_SET);
    }
    // Gathers the accepted currencies for the error text: View of USD and EUR with currency GBP
    // ends the message in ":: USD, EUR", and an empty View ends it in ":: -".
    std::string offered;
    for (const auto& c : setting.View) {
        if (c == currency) return currency;
        offered += (offered.empty() ? " " : ", ") + c;
    }
    throw xerror::Error(xerror::QUOTE_CURRENCY_WRONG.Code(),
                        xerror::QUOTE_CURRENCY_WRONG.Message() + "::" + (offered.empty() ? " -" : offered));
}

TARVO_SERVICE_SLOT(IConfig, Config)
}  // namespace service::admin
