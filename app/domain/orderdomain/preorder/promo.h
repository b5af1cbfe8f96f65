// The member's applied promotion codes on a fresh preview: NewPromo sorts the code results of
// the member's promotion record by shop, Use turns them into the three discount maps (by order
// id) and adds the gift lines. Discount::Calculate (pricing.h) then applies the maps.
//
//   preorder::PromoDoneResult done = preorder::NewPromo(record, component).Use();
//
// A shop's codes are applied in the record's order (a later result of the same shop and code
// replaces the earlier one at the later place), so a gift SKU that another code of the shop
// also discounts always merges to the same per-unit discount.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/promo.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_items.h"

namespace preorder {

// One shop's order of the preview with its lines.
struct ShopOrder {
    entity::MallOrder Order;
    std::vector<entity::MallOrderItems> Items;
};

struct PromoDoneResult {
    std::vector<entity::MallOrder> Order;
    std::vector<entity::MallOrderItems> Items;  // gift lines included
    dao::Discount Discount;
    std::vector<std::string> PromoCodes;  // the codes applied
};

class Promo {
public:
    std::string PreviewId;
    // shop id -> the shop's code results, in the order they apply
    std::map<int64_t, std::vector<dao::PromoDetail>> PromoChart;
    std::map<int64_t, ShopOrder> Orders;        // shop id -> order
    std::map<std::string, int64_t> ValidCodes;  // code -> shop id

    // The plain error "promo code matching failed" for a result of an unknown type.
    PromoDoneResult Use() const;
};

Promo NewPromo(const dao::Promo& record, const dao::OrderComponent& component);

}  // namespace preorder
