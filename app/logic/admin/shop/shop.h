// sShop: the shops of merchant accounts over mall_shops.
#pragma once

#include "app/service/admin/shop.h"

namespace logic::admin {

class sShop : public service::admin::IShop {
public:
    entity::MallShops Get(model::Context& ctx, int64_t accountId) override;
};

}  // namespace logic::admin
