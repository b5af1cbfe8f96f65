/*
 * Keeps a shop's default language as one named setting: the writer and the reader pass the same
 * name constant, so a saved value is found again by shop id.
 */
#include "app/logic/admin/mall_shop_configs/mall_shop_configs.h"

#include "app/dao/mall_shop_configs.h"

namespace logic::admin {

void sShopConfigs::SaveShopDefaultLang(model::Context& ctx, int64_t shopId, const std::string& data) {
    dao::MallShopConfigs.Save(ctx, shopId, service::admin::kShopDefaultLang, data);
}

std::string sShopConfigs::GetShopDefaultLang(model::Context& ctx, int64_t shopId) {
    return dao::MallShopConfigs.GetByShopIdName(ctx, shopId, service::admin::kShopDefaultLang);
}

}  // namespace logic::admin
