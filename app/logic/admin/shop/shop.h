// sShop: the shops of merchant accounts over mall_shops.
#pragma once

#include "app/service/admin/shop.h"

namespace logic::admin {

// Offers the shop operations behind IShop and keeps no fields, so settings are read from the
// database when a call needs them. To spare repeated reads, GetCurrencyRate accepts a shop record
// loaded earlier through GetFullShopInfoByShopId. Reads of a single shop go either by owning
// account or by shop id, and the payment id is taken from setting text alone, without a context.
class sShop : public service::admin::IShop {
public:
    int64_t Add(model::Context& ctx, const entity::MallShops& shop) override;
    entity::MallShops GetByShopId(model::Context& ctx, int64_t shopId) override;
    void UpdateByShopId(model::Context& ctx, int64_t shopId, const db::Data& data) override;
    entity::MallShops Get(model::Context& ctx, int64_t accountId) override;
    std::vector<std::string> GetTransCurrencies(model::Context& ctx) override;
    void Update(model::Context& ctx, int64_t shopId, const db::Data& data) override;
    service::admin::ShopPage List(model::Context& ctx, const service::admin::ShopListFilter& filter) override;
    dao::Shop GetFullShopInfoByShopId(model::Context& ctx, int64_t shopId) override;
    void UpdateBindShop(model::Context& ctx, int64_t subId, const std::vector<int64_t>& shopIds) override;
    double GetCurrencyRate(model::Context& ctx, int64_t shopId, const std::string& code,
                           const dao::Shop* shop) override;
    std::vector<consts::CurrencyInfo> GetCurrencyList(model::Context& ctx, int64_t shopId) override;
    uint64_t GetShopCorVelMchID(const std::string& paymentSetter) override;
};

}  // namespace logic::admin
