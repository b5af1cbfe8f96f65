// The catalogue rows a checkout prices: its SKUs with their goods as the request's view shows
// them, read in one statement.
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_skus.h"

namespace preorder {

struct CheckoutSku {
    entity::MallSkus Sku;
    model::GoodDetail Goods;  // the base row with the view's texts laid over it
};

// The SKUs of these ids that exist, each with its goods and the goods' texts of the view.
// Failures, in this order: "sku信息不存在" when none exists, "out of stock" when any found has
// no stock, "product does not exist" when the goods of any is missing (plain errors); the
// read's own failure as the data layer raises it.
std::vector<CheckoutSku> CheckoutSkus(model::Context& ctx, const std::vector<int64_t>& skuIds, int64_t viewId);

}  // namespace preorder
