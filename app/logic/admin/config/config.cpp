/*
 * Turns the texts stored by name in admin_configs into typed settings. Read hands back the value
 * and the error together, so a caller can tell an unset setting from a damaged one. Lang and
 * Currency return no error: the first answers unset and the second falls back to USD. Pay starts
 * from the static configuration, and the route lists go through ReadList, which caches the decoded
 * result.
 */
#include "app/logic/admin/config/config.h"

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/admin_configs.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace logic::admin {
namespace {

using service::admin::Setting;

// Shared by all the readers here, so a stored text is judged by the same rules whichever method
// asks for it.
constexpr rec::DecodeOptions kDecode{.lenient = false, .exactKeys = true};

// Unset: no record, no error. Otherwise the record as far as it decodes, and the failure (a
// secret that did not open counts as one).
template <class T>
Setting<T> Read(model::Context& ctx, std::string_view name) {
    Setting<T> out;
    auto stored = dao::AdminConfigs.Read(ctx, name);
    if (stored.text.empty()) return out;
    T rec{};
    auto r = rec::FromJsonText(stored.text, rec, kDecode);
    out.value = std::move(rec);
    // The store's own error comes first; the decoder's is reported only when the store had none.
    out.error = stored.error.empty() ? r.error : stored.error;
    return out;
}

// The route lists are read by every request's guard: kept decoded, beside the settings' texts.
Setting<std::vector<std::string>> ReadList(model::Context& ctx, std::string_view name) {
    using List = Setting<std::vector<std::string>>;
    return ctxcache::Through<List>(ctx, ctxcache::Key("setting-list", {name}), [&] {
        List out;
        std::string text = dao::AdminConfigs.GetValue(ctx, name);
        // Set before the text is looked at, so an unset list reads as present and empty, where
        // Read would leave the value out. The decoder below also needs a list to write into.
        out.value.emplace();
        if (text.empty()) return out;
        auto r = rec::FromJsonText(text, *out.value, kDecode);
        out.error = r.error;
        return out;
    });
}

// A key that cannot be read gives an empty string, so Pay can still build its record when part of
// the static configuration is absent.
std::string StaticSetting(std::string_view key) {
    try {
        return cfgutil::Get(key);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<adminForm::SysAllLang> sConfig::Lang(model::Context& ctx) {
    std::string text = dao::AdminConfigs.GetValue(ctx, "lang");
    if (text.empty()) return std::nullopt;
    adminForm::SysAllLang lang;
    auto r = rec::FromJsonText(text, lang, kDecode);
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
    std::string text = dao::AdminConfigs.GetValue(ctx, "currency");
    if (text.empty()) return dflt;
    adminForm::SysCurrencyConfig rec;
    // All or nothing: a record that fails to decode is dropped, even if some of its fields were
    // filled.
    return rec::FromJsonText(text, rec, kDecode) ? rec : dflt;
}

Setting<adminForm::SysPayConfig> sConfig::Pay(model::Context& ctx) {
    Setting<adminForm::SysPayConfig> out;
    // These static values are the answer while nothing is stored, and they also stay when the
    // stored text does not decode.
    out.value = adminForm::SysPayConfig{StaticSetting("pay.defaultMchId"), StaticSetting("pay.defaultAppId"),
                                        StaticSetting("pay.defaultAppSecret")};
    auto stored = dao::AdminConfigs.Read(ctx, "pay");
    if (stored.text.empty()) return out;
    adminForm::SysPayConfig rec;
    // Replaces the static record as a whole; the two are not merged field by field.
    if (rec::FromJsonText(stored.text, rec, kDecode)) out.value = std::move(rec);
    out.error = stored.error;
    return out;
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
