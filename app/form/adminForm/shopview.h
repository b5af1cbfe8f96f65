// Requests and replies of the console's shop views. Every call works in the caller's shop; a
// "shop_id" sent is replaced by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/model/entity/mall_shop_view.h"
#include "utility/record/record.h"

namespace adminForm {

// Saves, reads and lists the views of a shop and switches their automatic translation, each call
// being a request struct with its route and a fields tuple that ties wire names to members. View
// ids link the calls: 0 is the default view, so a new one needs another mark, -1, and
// ShopViewAddRes returns an id that later calls can take. Details and lists send the stored row
// type itself, so a change to entity::MallShopView changes both replies.
struct ShopViewAddReq {
    static constexpr rec::Route route{
        "/shop/view/add", "POST", "shopView", "添加或修改视图",
        "Saves a view of the caller's shop (view_id 0: the default view, -1: a new one). The view's currency "
        "must be among the platform's view currencies, the \"view\" list of the administrator's setting "
        "\"currency\" ({\"pay\":[...],\"view\":[...]}; unset: USD only), which the storefront takes as "
        "vsf-currency: any other currency is refused with 3503, whose message names the currencies offered."};
    // The initial value is also the default view's id, so 0 by itself cannot tell a forgotten id
    // from a chosen one; the required rule below covers the forgotten one.
    int64_t view_id = 0;
    int64_t shop_id = 0;
    std::string name;
    std::string language;
    // Carries no rule in the tuple, because the permitted list is a setting and not a constant.
    // With "view" set to ["USD","EUR"], a view in EUR is accepted and one in JPY is refused with
    // 3503.
    std::string currency;
    static constexpr auto fields = std::tuple{
        rec::Field{"view_id", &ShopViewAddReq::view_id, "required", "视图ID：0默认视图，-1新增"},
        rec::Field{"shop_id", &ShopViewAddReq::shop_id, "required", "店铺ID"},
        rec::Field{"name", &ShopViewAddReq::name, "required", "视图名称"},
        rec::Field{"language", &ShopViewAddReq::language, "", "语言"},
        rec::Field{"currency", &ShopViewAddReq::currency, "",
                   "币种：须为平台设置 \"currency\" 的 view 列表中的币种，否则 3503"},
    };
};

struct ShopViewAddRes {
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"view_id", &ShopViewAddRes::view_id, "", "视图ID"}};
};

struct ShopViewInfoReq {
    static constexpr rec::Route route{"/shop/view/info", "POST", "shopView", "视图详情"};
    // Has no rule: left out, it stays 0, which is the default view's id.
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"view_id", &ShopViewInfoReq::view_id, "", "视图ID"}};
};

struct ShopViewInfoRes {
    entity::MallShopView Row;
    static constexpr auto fields = std::tuple{rec::Embed{&ShopViewInfoRes::Row}};
};

struct ShopViewListReq {
    static constexpr rec::Route route{"/shop/view/list", "POST", "shopView", "视图列表"};
    int64_t shop_id = 0;
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopViewListReq::shop_id, "", "店铺ID"},
        rec::Embed{&ShopViewListReq::Page},
    };
};

struct ShopViewListRes {
    std::vector<entity::MallShopView> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ShopViewListRes::list, "", "视图列表（默认视图的ID为0）"},
        rec::Embed{&ShopViewListRes::Page},
    };
};

// The view whose automatic translation is switched ("shop_id" is replaced by the caller's).
struct ShopViewTarget {
    int64_t shop_id = 0;
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopViewTarget::shop_id, "", "店铺ID"},
        rec::Field{"view_id", &ShopViewTarget::view_id, "", "视图ID"},
    };
};

// The path alone decides the direction: this request and ShopViewCloseAutoTransReq carry the same
// target and no on/off flag.
struct ShopViewOpenAutoTransReq {
    static constexpr rec::Route route{"/shop/view/open_auto_trans", "POST", "shopView", "开启自动翻译"};
    ShopViewTarget View;
    static constexpr auto fields = std::tuple{rec::Embed{&ShopViewOpenAutoTransReq::View}};
};

struct ShopViewCloseAutoTransReq {
    static constexpr rec::Route route{"/shop/view/close_auto_trans", "POST", "shopView", "关闭自动翻译"};
    ShopViewTarget View;
    static constexpr auto fields = std::tuple{rec::Embed{&ShopViewCloseAutoTransReq::View}};
};

}  // namespace adminForm
