// Requests and replies of the storefront's shop views.
#pragma once

#include <vector>

#include "app/model/entity/mall_shop_view.h"
#include "utility/record/record.h"

namespace mallForm {

// Lists the shop's views in one unpaged reply; the request takes no fields, and the default view
// is the entry whose is_default is 1.
struct ShopViewReq {
    static constexpr rec::Route route{"/shop/view", "POST", "shopView", "店铺视图列表"};
    static constexpr auto fields = std::tuple{};
};

struct ShopViewRes {
    std::vector<entity::MallShopView> list;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ShopViewRes::list, "", "视图列表（默认视图 is_default 为1）"},
    };
};

}  // namespace mallForm
