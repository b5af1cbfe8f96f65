// Input records of the storefront member's own lists: addresses, favourites and reviews.
#pragma once

#include <cstdint>
#include <string>

namespace input {

struct AddressListInp {
    int64_t MemberId = 0;
    int Page = 1;
    int Limit = 10;
};

struct FavListInp {
    int64_t MemberId = 0;  // 0 or less: every member's favourites
    int Page = 1;
    int Limit = 10;
};

struct FavDeleteInp {
    int64_t GoodId = 0;
};

// Filters left at 0 / empty are not applied.
struct ReviewListInp {
    int64_t MemberId = 0;
    int Page = 1;
    int Limit = 10;
    std::string OrderId;
    int64_t GoodsId = 0;
    int64_t SkuId = 0;
    int64_t ShopId = 0;  // applied when above 0
};

}  // namespace input

#include <optional>
#include <tuple>

#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_review.h"
#include "app/model/entity/mall_skus.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// A favourite with its goods and SKU rows (each absent when the row is gone).
struct Fav {
    int32_t FavId = 0;
    int64_t MemberId = 0;
    int64_t GoodId = 0;
    int64_t SkuId = 0;
    std::optional<utility::DateTime> CreateTime;
    std::optional<entity::MallGoods> Goods;
    std::optional<entity::MallSkus> Sku;
    static constexpr auto fields = std::tuple{
        rec::Field{"fav_id", &Fav::FavId, "", "收藏ID"},
        rec::Field{"member_id", &Fav::MemberId, "", "会员ID"},
        rec::Field{"good_id", &Fav::GoodId, "", "商品ID"},
        rec::Field{"sku_id", &Fav::SkuId, "", "skuId"},
        rec::Field{"create_time", &Fav::CreateTime, "", "收藏时间"},
        rec::Field{"goods", &Fav::Goods, "", "商品"}.OmitEmpty(),
        rec::Field{"sku", &Fav::Sku, "", "sku"}.OmitEmpty(),
    };
};

// A review with its author's nickname (empty when the member row is gone).
struct AllReview {
    int64_t ReviewId = 0;
    int64_t ShopId = 0;
    int64_t MemberId = 0;
    std::string OrderId;
    int64_t GoodsId = 0;
    int64_t SkuId = 0;
    int32_t Grade = 0;
    std::string ReviewContent;
    std::optional<utility::DateTime> CreateTime;
    std::string Nick;
    static constexpr auto fields = std::tuple{
        rec::Field{"review_id", &AllReview::ReviewId, "", "评论ID"},
        rec::Field{"shop_id", &AllReview::ShopId, "", "店铺ID"},
        rec::Field{"member_id", &AllReview::MemberId, "", "会员ID"},
        rec::Field{"order_id", &AllReview::OrderId, "", "订单号"},
        rec::Field{"goods_id", &AllReview::GoodsId, "", "商品ID"},
        rec::Field{"sku_id", &AllReview::SkuId, "", "skuId"},
        rec::Field{"grade", &AllReview::Grade, "", "评分"},
        rec::Field{"review_content", &AllReview::ReviewContent, "", "评论内容"},
        rec::Field{"create_time", &AllReview::CreateTime, "", "评论时间"},
        rec::Field{"nick", &AllReview::Nick, "", "会员昵称"},
    };
};

}  // namespace input
