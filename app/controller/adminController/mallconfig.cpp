/*
 * Reads and writes two sets of shop settings: the mall configs, kept by name and language, and the
 * shop configs, kept by name. The "pushConfig" record gets special care, since it holds a secret:
 * a save checks it with the sourcing platform and seals it, and a listing asked for by that name
 * masks it. Other mall configs are saved as they came.
 */
#include "app/controller/adminController/mallconfig.h"

#include <exception>
#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/dao/mall_configs.h"
#include "app/dao/mall_shop_configs.h"
#include "app/service/admin/mallconfig.h"
#include "app/service/admin/qynapi.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

const secret::Schema& PushSchema() { return secret::SchemaOf<dao::PushConfig>(); }

// The stored text of the shop's "pushConfig" row in that language with its secret open; ""
// when there is none.
std::string StoredPushConfig(model::Context& ctx, int64_t shopId, const std::string& lang) {
    const auto& c = dao::MallConfigs.Columns();
    // At most one row is read, picked by shop, name and language together.
    auto row = db::Wrapped([&] {
        return dao::MallConfigs.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.Name, dao::kPushConfigName)
            .Where(c.Lang, lang)
            .First<entity::MallConfigs>();
    });
    if (!row) return "";
    return secret::OpenMembers(PushSchema(), dao::kPushConfigName, row->Config).text;
}

// Checks a "pushConfig" record with the sourcing platform and answers the text to store.
std::string PushConfigToStore(model::Context& ctx, int64_t shopId, const std::string& lang,
                              const std::string& config) {
    dao::PushConfig push;
    // parse is told not to throw, so malformed text reaches Decode as a discarded value instead of
    // ending in a parse exception.
    auto decoded = rec::Decode(rec::Json::parse(config, nullptr, false), push);
    if (!decoded) throw std::runtime_error(decoded.error);
    if (push.BusinessNo.empty() || push.WmsId.empty()) throw xerror::CONFIG_FIELD_NULL;
    bool confirmed = false;
    // A check that fails to run counts as not confirmed: the cause is logged, the caller gets
    // SEARCH_MERCHANT_ERROR, and nothing is stored.
    try {
        confirmed = service::admin::QynApi().CheckConfig(ctx, push.BusinessNo, push.WmsId);
    } catch (const std::exception& e) {
        utility::Error(std::string("pushConfig check: ") + e.what());
    }
    if (!confirmed) throw xerror::SEARCH_MERCHANT_ERROR;
    // A console that edits a listed record sends the masked secret back, so the stored one is put
    // in its place. This works on open text and therefore comes before the sealing.
    std::string kept = secret::KeepMaskedMembers(PushSchema(), config, StoredPushConfig(ctx, shopId, lang));
    return secret::SealMembers(PushSchema(), dao::kPushConfigName, kept);
}

}  // namespace

adminForm::MallConfigListRes mallConfig::List(model::Context& ctx, const adminForm::MallConfigListReq& req) {
    adminForm::MallConfigListRes res;
    res.list = service::admin::MallConfig().All(ctx, GetShopId(ctx), req.name);
    if (req.name == dao::kPushConfigName)
        for (auto& row : res.list) row.Config = secret::MaskMembers(PushSchema(), row.Config);
    return res;
}

void mallConfig::Save(model::Context& ctx, const adminForm::MallConfigSaveReq& req) {
    int64_t shopId = GetShopId(ctx);
    std::string config = req.config;
    // Throws when the record is refused, so the Save below is not reached and the stored row
    // stays.
    if (req.name == dao::kPushConfigName) config = PushConfigToStore(ctx, shopId, req.lang, config);
    service::admin::MallConfig().Save(ctx, shopId, req.name, req.lang, config, req.is_default);
}

void mallconfigs::Save(model::Context& ctx, const adminForm::ShopConfigSaveReq& req) {
    int64_t shopId = GetShopId(ctx);
    // The default language has a save method of its own; the return keeps it from also being
    // written by the general save below.
    if (req.name == service::admin::kShopDefaultLang) {
        service::admin::ShopConfigs().SaveShopDefaultLang(ctx, shopId, req.data);
        return;
    }
    dao::MallShopConfigs.Save(ctx, shopId, req.name, req.data);
}

adminForm::ShopConfigGetRes mallconfigs::Get(model::Context& ctx, const adminForm::ShopConfigGetReq& req) {
    return {dao::MallShopConfigs.GetByShopIdName(ctx, GetShopId(ctx), req.name)};
}

}  // namespace adminController
