// sShop: the shops of merchant accounts over mall_shops.
#pragma once

#include "app/service/admin/shop.h"

namespace logic::admin {

class sShop : public service::admin::IShop {
public:
    int64_t Add(model::Context& ctx, const entity::MallShops& shop) override;
    entity::MallShops Get(model::Context& ctx, int64_t accountId) override;
    dao::Shop GetFullShopInfoByShopId(model::Context& ctx, int64_t shopId) override;
    void UpdateBindShop(model::Context& ctx, int64_t subId, const std::vector<int64_t>& shopIds) override;
};

}  // namespace logic::admin
