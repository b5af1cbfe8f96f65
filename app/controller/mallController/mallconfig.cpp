/*
 * Serves a shop's configuration records and settings to the storefront as maps of names to text.
 * Each full listing is built in layers: the stored values are read, names outside the storefront
 * rule are dropped, and computed entries are written on top. That order matters, because a
 * computed entry replaces a stored one of the same name and does not pass through the filter. A
 * failed read behind a computed setting is logged and does not fail the whole reply.
 */
#include "app/controller/mallController/mallconfig.h"

#include <exception>
#include <iterator>

#include "app/controller/mallController/base.h"
#include "app/dao/mall_shop_configs.h"
#include "app/dao/mall_shop_domain.h"
#include "app/dao/mall_shop_view.h"
#include "app/model/entity/mall_shop_domain.h"
#include "app/service/admin/config.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/mallconfig.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace mallController {
namespace {

// Edits the map in place, so it has to run before the computed names are added.
void KeepStorefrontNames(std::map<std::string, std::string>& m) {
    std::erase_if(m, [](const auto& e) { return !service::mall::StorefrontName(e.first); });
}

// The currencies of a shop without a default view.
constexpr const char* kFallbackCurrencies =
    R"([{"name":"USD","label":"美元","symbol":"$"},{"name":"CNY","label":"人民币","symbol":"¥"}])";

// The three switches are written in every case: when the read throws, fails or holds no value,
// they come from a default-built SysOauthConfig.
void SetLoginSwitches(model::Context& ctx, std::map<std::string, std::string>& m) {
    adminForm::SysOauthConfig oauth;
    try {
        auto s = service::admin::Config().Oauth(ctx);
        if (s.ok() && s.value) oauth = *s.value;
    } catch (const std::exception& e) {
        utility::Error(std::string("oauth setting: ") + e.what());
    }
    m["mall_google_login"] = oauth.Google.Enable ? "1" : "0";
    m["mall_microsoft_login"] = oauth.Microsoft.Enable ? "1" : "0";
    m["mall_wechat_login"] = oauth.Wechat.Enable ? "1" : "0";
}

// With a default view, a stored "mall_currency" is left as it is. Without one, or when its read
// throws, all three names get the fixed fallback, so language, currency and currency list agree
// with each other.
void SetDefaults(model::Context& ctx, int64_t shopId, std::map<std::string, std::string>& m) {
    std::optional<entity::MallShopView> view;
    try {
        view = dao::MallShopView.GetDefaultViewByShopId(ctx, shopId);
    } catch (const std::exception& e) {
        utility::Error(std::string("default view: ") + e.what());
    }
    if (view) {
        m["mall_default_language"] = view->Language;
        m["mall_default_currency"] = view->Currency;
        return;
    }
    m["mall_default_language"] = "en-US";
    m["mall_default_currency"] = "USD";
    m["mall_currency"] = kFallbackCurrencies;
}

void SetGoogleMeta(model::Context& ctx, int64_t shopId, std::map<std::string, std::string>& m) {
    std::string domain = GetDomain(ctx);
    const auto& c = dao::MallShopDomain.Columns();
    std::optional<entity::MallShopDomain> row;
    try {
        row = dao::MallShopDomain.Ctx(ctx)
                  .Where(c.ShopId, shopId)
                  .Where(c.Domain, domain)
                  .First<entity::MallShopDomain>();
    } catch (const std::exception& e) {
        utility::Error(std::string("shop domain: ") + e.what());
    }
    // For a domain that is not registered to this shop, or a failed look-up, the name is not set
    // at all. A known domain without a verification id still gets it, as the empty list "[]".
    if (!row) return;
    rec::Json meta = rec::Json::array();
    if (!row->GoogleVerifyId.empty())
        meta.push_back({{"content", row->GoogleVerifyId}, {"name", "google-site-verification"}});
    m["mall_web_google_meta"] = meta.dump();
}

}  // namespace

mallForm::ConfigListRes mallconfigs::List(model::Context& ctx, const mallForm::ConfigListReq& req) {
    int64_t shopId = GetShopId(ctx);
    std::string lang = GetLocale(ctx);
    // A name outside the storefront rule gets an empty reply, not an error, and the service is not
    // asked.
    if (!service::mall::StorefrontName(req.name)) return {};
    return {service::mall::MallConfig().List(ctx, shopId, req.name, lang)};
}

mallForm::ConfigAllRes mallconfigs::All(model::Context& ctx, const mallForm::ConfigAllReq&) {
    std::string lang = GetLocale(ctx);
    int64_t shopId = GetShopId(ctx);
    mallForm::ConfigAllRes res;
    res.list = service::mall::MallConfig().All(ctx, shopId, lang);
    KeepStorefrontNames(res.list);
    // Stored as JSON text, since the map's values are strings.
    res.list["mall_currency"] = rec::ToJson(service::admin::Shop().GetCurrencyList(ctx, shopId)).dump();
    return res;
}

mallForm::ShopConfigGetRes mallShopConfigs::Get(model::Context& ctx, const mallForm::ShopConfigGetReq& req) {
    int64_t shopId = GetShopId(ctx);
    try {
        return {dao::MallShopConfigs.GetByShopIdName(ctx, shopId, req.name)};
    } catch (const xerror::Error& e) {
        // NO_DATA alone becomes the empty reply; other errors go on to the caller.
        if (e.Code() != xerror::NO_DATA.Code()) throw;
        return {};
    }
}

mallForm::ShopConfigAllRes mallShopConfigs::All(model::Context& ctx, const mallForm::ShopConfigAllReq&) {
    int64_t shopId = GetShopId(ctx);
    mallForm::ShopConfigAllRes res;
    res.data = dao::MallShopConfigs.GetAllByShopId(ctx, shopId);
    KeepStorefrontNames(res.data);
    SetLoginSwitches(ctx, res.data);
    SetDefaults(ctx, shopId, res.data);
    SetGoogleMeta(ctx, shopId, res.data);
    return res;
}

}  // namespace mallController
