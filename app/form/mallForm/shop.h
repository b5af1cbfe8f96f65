// Requests and replies of the storefront's shop list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace mallForm {

// Lists the platform's shops in one reply without paging. The request has no fields, and each shop
// goes out as a PublicShop instead of its stored record. That struct works as an allowlist: a shop
// column is part of the reply only once it has both a member and a fields entry here.
struct ShopListReq {
    static constexpr rec::Route route{"/shop/list", "GET", "shop", "平台店铺列表"};
    static constexpr auto fields = std::tuple{};
};

// The public members of a shop: no payment, mail or store-service settings, addresses or funds.
struct PublicShop {
    int64_t shop_id = 0;
    // Id of the merchant the shop belongs to, not of the visitor asking.
    int64_t user_id = 0;
    std::string title, logo, address, shipping_policy, currency_setter;
    // Optional, so a missing time stays distinct from a real one.
    std::optional<utility::DateTime> create_time, update_time;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &PublicShop::shop_id, "", "店铺ID"},
        rec::Field{"user_id", &PublicShop::user_id, "", "商户ID"},
        rec::Field{"title", &PublicShop::title, "", "店铺名称"},
        rec::Field{"logo", &PublicShop::logo, "", "店铺图标"},
        rec::Field{"address", &PublicShop::address, "", "地址"},
        rec::Field{"shipping_policy", &PublicShop::shipping_policy, "", "发货策略"},
        rec::Field{"currency_setter", &PublicShop::currency_setter, "", "币种设置"},
        rec::Field{"create_time", &PublicShop::create_time, "", "创建时间"},
        rec::Field{"update_time", &PublicShop::update_time, "", "更新时间"},
    };
};

struct ShopListRes {
    std::vector<PublicShop> shops;
    static constexpr auto fields = std::tuple{rec::Field{"shops", &ShopListRes::shops, "", "店铺列表"}};
};

}  // namespace mallForm
