// sShopConfigs: the shop's plain named settings over mall_shop_configs.
#pragma once

#include "app/service/admin/mallconfig.h"

namespace logic::admin {

class sShopConfigs : public service::admin::IShopConfigs {
public:
    void SaveShopDefaultLang(model::Context& ctx, int64_t shopId, const std::string& data) override;
    std::string GetShopDefaultLang(model::Context& ctx, int64_t shopId) override;
};

}  // namespace logic::admin
