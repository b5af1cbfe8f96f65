// An after-sale with its items, as the storefront and console read it.
#pragma once

#include <tuple>
#include <vector>

#include "app/model/entity/mall_after_sales.h"
#include "app/model/entity/mall_aftersale_items.h"
#include "utility/record/record.h"

namespace dao {

// The `mall_after_sales` row (its columns at the top level) and its `mall_aftersale_items` rows.
struct AfterSales {
    entity::MallAfterSales AfterSale;
    std::vector<entity::MallAftersaleItems> AfterSaleItem;
    static constexpr auto fields = std::tuple{
        rec::Embed<AfterSales, entity::MallAfterSales>{&AfterSales::AfterSale},
        rec::Field{"after_sale_item", &AfterSales::AfterSaleItem},
    };
};

}  // namespace dao
