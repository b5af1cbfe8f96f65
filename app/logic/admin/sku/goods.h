// The goods and view checks shared by the property, value and SKU services.
#pragma once

#include <cstdint>

#include "app/model/context.h"
#include "app/model/catalogue.h"

namespace logic::admin::skucheck {

// The goods; NO_GOODS_INFO when there is none.
model::GoodDetail Goods(model::Context& ctx, int64_t goodId);
// The goods of the shop; NO_GOODS_INFO when there is none, NO_PERMISSION_SHOP when it is
// another shop's.
model::GoodDetail ShopGoods(model::Context& ctx, int64_t goodId, int64_t shopId);
// The view must exist ("shop view data is null") and be one of the shop's (VIEW_ERROR).
void ViewOfShop(model::Context& ctx, int64_t viewId, int64_t shopId);

}  // namespace logic::admin::skucheck
