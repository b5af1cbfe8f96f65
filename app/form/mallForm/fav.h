// Requests and replies of the storefront favourites and mail subscriptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/mall_lists.h"
#include "app/model/entity/mall_subscribes.h"
#include "utility/record/record.h"

namespace mallForm {

// Describes the calls for a shopper's favourites and for the shop's mailing list. Favourites are
// added per SKU, listed in pages, counted, and deleted per goods. A subscription is added with a
// mail address, but removed and read with no fields, so the subscriber must be known from outside
// the body.
struct FavAddReq {
    static constexpr rec::Route route{"/fav/add", "POST", "收藏", "添加收藏"};
    int64_t good_id = 0;
    int64_t sku_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &FavAddReq::good_id, "required#商品ID不能为空", "商品ID"},
        rec::Field{"sku_id", &FavAddReq::sku_id, "required#skuId不能为空", "skuId"},
    };
};

// An empty table of fields, for calls whose success is all there is to tell.
struct EmptyRes {
    static constexpr auto fields = std::tuple{};
};

// Works on the goods and not on one SKU: if SKUs 11 and 12 of goods 5 are favourites, deleting
// with good_id 5 drops both.
struct FavDeleteReq {
    static constexpr rec::Route route{"/fav/delete", "POST", "收藏", "取消收藏（商品的全部sku）"};
    int64_t good_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &FavDeleteReq::good_id, "required#商品ID不能为空", "商品ID"},
    };
};

struct FavListReq {
    static constexpr rec::Route route{"/fav/list", "POST", "收藏", "收藏列表"};
    form::PageReq Page;
    static constexpr auto fields = std::tuple{rec::Embed{&FavListReq::Page}};
};

struct FavListRes {
    std::vector<input::Fav> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &FavListRes::list, "", "收藏（含商品与sku）"},
        rec::Embed{&FavListRes::Page},
    };
};

struct FavNumReq {
    static constexpr rec::Route route{"/fav/num", "POST", "收藏", "收藏数量"};
    static constexpr auto fields = std::tuple{};
};

struct FavNumRes {
    int64_t total_count = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"total_count", &FavNumRes::total_count, "", "收藏数量"}};
};

struct SubscribesAddReq {
    static constexpr rec::Route route{"/subscribes/add", "POST", "订阅", "订阅店铺邮件"};
    std::string email;
    // There are two rules but one message, which belongs to "required"; the length rule has no
    // text of its own here.
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &SubscribesAddReq::email, "required|max-length:255#邮箱不能为空", "邮箱"},
    };
};

struct SubscribesDeleteReq {
    static constexpr rec::Route route{"/subscribes/delete", "POST", "订阅", "取消订阅"};
    static constexpr auto fields = std::tuple{};
};

struct SubscribesListReq {
    static constexpr rec::Route route{"/subscribes/list", "POST", "订阅", "订阅信息"};
    static constexpr auto fields = std::tuple{};
};

struct SubscribesListRes {
    // Held by value, so it is present even for a shopper without a subscription. A client has to
    // look at the fields, which are then empty, and not test for null.
    entity::MallSubscribes result;
    static constexpr auto fields = std::tuple{
        rec::Field{"result", &SubscribesListRes::result, "", "订阅记录（没有时各字段为空）"},
    };
};

}  // namespace mallForm
