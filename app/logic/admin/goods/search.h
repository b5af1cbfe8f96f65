// The goods search shared by the console's and the storefront's goods lists. The order of a
// list comes only from the fixed fragments below, never from request text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/model/context.h"
#include "app/service/admin/goods.h"

namespace logic::admin {

// The fixed ORDER BY fragments of goods lists, on the columns of mall_goods...
inline constexpr std::string_view kGoodsSortCreateAsc = "create_time asc";
inline constexpr std::string_view kGoodsSortCreateDesc = "create_time desc";
// ... and the same order on the columns of mall_goods_sub (the view-copy search).
inline constexpr std::string_view kGoodsSubSortCreateAsc = "mall_goods_sub.create_time asc";
inline constexpr std::string_view kGoodsSubSortCreateDesc = "mall_goods_sub.create_time desc";

// The fragment of a storefront sort value: "create_time.asc" and "create_time.desc" give
// their fragment, anything else none (empty).
std::string_view GoodsSortBy(std::string_view sort);
// The fixed fragment equal to sortBy (empty when sortBy is none of them).
std::string_view GoodsOrderFragment(std::string_view sortBy);
// The view-copy fragment of a fixed mall_goods fragment (empty for none).
std::string_view GoodsSubSortBy(std::string_view sortBy);

// The goods search over mall_goods: category (cats when non-empty, else cat_id = sub_cat_id
// when cat_id > 0), shop, shelf state (when > 0), title containing q, gift flag (when >= 0;
// so 0 lists non-gift goods and -1 both); ordered by p.sort_by when it is a fixed fragment,
// then by good_id descending; page p.page of p.limit rows (limit kept within 1..100). Only the
// goods fields of the records are filled. Failures pass through the ORM error mapping.
service::admin::GoodsPage searchGoods(model::Context& ctx, const service::admin::mallListParam& p,
                                      const std::vector<int64_t>& cats);

}  // namespace logic::admin
