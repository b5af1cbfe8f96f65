#include "app/logic/admin/config/config.h"

#include "app/dao/admin_configs.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/secret/secret_json.h"

namespace logic::admin {
namespace {

using service::admin::Setting;

// The stored text of a setting with its secret members opened for the code that needs them.
std::string Stored(model::Context& ctx, std::string_view name) {
    std::string text = dao::AdminConfigs.GetValue(ctx, name);
    return text.empty() ? text : secret::DecryptMembers(text);
}

// Unset: no record, no error. Otherwise the record as far as it decodes, and the failure.
template <class T>
Setting<T> Read(model::Context& ctx, std::string_view name) {
    Setting<T> out;
    std::string text = Stored(ctx, name);
    if (text.empty()) return out;
    T rec{};
    auto r = rec::FromJsonText(text, rec, rec::DecodeOptions{false});
    out.value = std::move(rec);
    out.error = r.error;
    return out;
}

Setting<std::vector<std::string>> ReadList(model::Context& ctx, std::string_view name) {
    Setting<std::vector<std::string>> out;
    std::string text = Stored(ctx, name);
    out.value.emplace();
    if (text.empty()) return out;
    auto r = rec::FromJsonText(text, *out.value, rec::DecodeOptions{false});
    out.error = r.error;
    return out;
}

std::string StaticSetting(std::string_view key) {
    try {
        return cfgutil::Get(key);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<adminForm::SysAllLang> sConfig::Lang(model::Context& ctx) {
    std::string text = Stored(ctx, "lang");
    if (text.empty()) return std::nullopt;
    adminForm::SysAllLang lang;
    auto r = rec::FromJsonText(text, lang, rec::DecodeOptions{false});
    if (!r) {
        // Unreadable: treated as unset, so the catalogues and the language list still work.
        utility::Error("the lang setting cannot be read: " + r.error);
        return std::nullopt;
    }
    return lang;
}

Setting<adminForm::SysInsureConfig> sConfig::Insure(model::Context& ctx) {
    return Read<adminForm::SysInsureConfig>(ctx, "insure");
}
Setting<adminForm::SysOssConfig> sConfig::Oss(model::Context& ctx) { return Read<adminForm::SysOssConfig>(ctx, "oss"); }
Setting<adminForm::SysRegisterConfig> sConfig::Register(model::Context& ctx) {
    return Read<adminForm::SysRegisterConfig>(ctx, "register");
}

adminForm::SysCurrencyConfig sConfig::Currency(model::Context& ctx) {
    adminForm::SysCurrencyConfig dflt{{"USD"}, {"USD"}};
    std::string text = Stored(ctx, "currency");
    if (text.empty()) return dflt;
    adminForm::SysCurrencyConfig rec;
    return rec::FromJsonText(text, rec, rec::DecodeOptions{false}) ? rec : dflt;
}

adminForm::SysPayConfig sConfig::Pay(model::Context& ctx) {
    adminForm::SysPayConfig dflt{StaticSetting("pay.defaultMchId"), StaticSetting("pay.defaultAppId"),
                                 StaticSetting("pay.defaultAppSecret")};
    std::string text = Stored(ctx, "pay");
    if (text.empty()) return dflt;
    adminForm::SysPayConfig rec;
    return rec::FromJsonText(text, rec, rec::DecodeOptions{false}) ? rec : dflt;
}

Setting<adminForm::SysOauthConfig> sConfig::Oauth(model::Context& ctx) {
    return Read<adminForm::SysOauthConfig>(ctx, "oauth");
}
Setting<adminForm::SysExchangeConfig> sConfig::Exchange(model::Context& ctx) {
    return Read<adminForm::SysExchangeConfig>(ctx, "exchange");
}
Setting<adminForm::SysAiConfig> sConfig::Ai(model::Context& ctx) { return Read<adminForm::SysAiConfig>(ctx, "ai"); }

Setting<std::vector<std::string>> sConfig::RouterAdminExceptAuth(model::Context& ctx) {
    return ReadList(ctx, "router.admin.exceptAuth");
}
Setting<std::vector<std::string>> sConfig::RouterMallExceptAuth(model::Context& ctx) {
    return ReadList(ctx, "router.mall.exceptAuth");
}
Setting<std::vector<std::string>> sConfig::RouterAdminExceptLogin(model::Context& ctx) {
    return ReadList(ctx, "router.admin.exceptLogin");
}
Setting<std::vector<std::string>> sConfig::RouterMallExceptLogin(model::Context& ctx) {
    return ReadList(ctx, "router.mall.exceptLogin");
}

}  // namespace logic::admin
