// Read models of the catalogue: a goods with its SKUs and properties, a property with its
// values, the per-view properties and values of a goods, and a category as one view sees it.
// Filled by the catalogue queries of app/dao (mall_goods, mall_sku_props, mall_cats).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_goods_sub.h"
#include "app/model/entity/mall_sku_props.h"
#include "app/model/entity/mall_sku_props_sub.h"
#include "app/model/entity/mall_sku_values.h"
#include "app/model/entity/mall_sku_values_sub.h"
#include "app/model/entity/mall_skus.h"
#include "utility/record/record.h"

namespace model {

// A property with its values (the values whose prop_id is the property's).
struct PropsAllValues {
    entity::MallSkuProps MallSkuProps;
    std::vector<entity::MallSkuValues> Values;

    // The record as JSON text; empty when it cannot be encoded.
    std::string String() const;

    static constexpr auto fields = std::tuple{
        rec::Embed<PropsAllValues, entity::MallSkuProps>{&PropsAllValues::MallSkuProps},
        rec::Field{"values", &PropsAllValues::Values},
    };
};

// A goods with its SKUs (those whose good_id is the goods') and its properties with values.
struct GoodAndSkusInfo {
    entity::MallGoods MallGoods;
    std::vector<entity::MallSkus> Skus;
    std::vector<PropsAllValues> SkuProps;

    static constexpr auto fields = std::tuple{
        rec::Embed<GoodAndSkusInfo, entity::MallGoods>{&GoodAndSkusInfo::MallGoods},
        rec::Field{"skus", &GoodAndSkusInfo::Skus},
        rec::Field{"sku_props", &GoodAndSkusInfo::SkuProps},
    };
};

// The per-view properties and values of a goods.
struct SubPropsAllValues {
    std::vector<entity::MallSkuPropsSub> Props;
    std::vector<entity::MallSkuValuesSub> Values;

    // The record as JSON text; empty when it cannot be encoded.
    std::string String() const;

    static constexpr auto fields = std::tuple{
        rec::Field{"Props", &SubPropsAllValues::Props},
        rec::Field{"Values", &SubPropsAllValues::Values},
    };
};

// A shop category as seen in one view: the category row with the view's texts laid over it.
struct CatDetail {
    int64_t cat_id = 0;
    int64_t shop_id = 0;
    std::string name;
    int64_t p_cat_id = 0;
    int32_t weight = 0;
    std::string image_url;
    int64_t view_id = 0;
    std::string slug;
    int32_t ai = 0;

    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &CatDetail::cat_id},   rec::Field{"shop_id", &CatDetail::shop_id},
        rec::Field{"name", &CatDetail::name},       rec::Field{"p_cat_id", &CatDetail::p_cat_id},
        rec::Field{"weight", &CatDetail::weight},   rec::Field{"image_url", &CatDetail::image_url},
        rec::Field{"view_id", &CatDetail::view_id}, rec::Field{"slug", &CatDetail::slug},
        rec::Field{"ai", &CatDetail::ai},
    };
};

// A goods as the services exchange it: the base row (view_id 0) or a view's copy (view_id of the
// view; only the columns a copy has are filled).
struct GoodDetail {
    int64_t good_id = 0;
    std::string from_platform;
    int64_t from_good_id = 0;
    int64_t shop_id = 0;
    int64_t cat_id = 0;
    std::string title;
    std::string desc;
    std::string note;
    std::string video_url;
    std::string image_url;
    std::string image_url_1;
    std::string image_url_2;
    std::string image_url_3;
    std::string image_url_4;
    int32_t on_shelves = 0;
    std::optional<utility::DateTime> create_time;
    std::optional<utility::DateTime> update_time;
    int64_t view_id = 0;
    std::string slug;
    int64_t cid = 0;
    double rate = 0;
    std::string sub_title;
    int64_t sales_num = 0;
    double weight = 0;
    int32_t is_gift = 0;
    int32_t ai = 0;

    static GoodDetail FromRow(const entity::MallGoods& g);
    static GoodDetail FromRow(const entity::MallGoodsSub& s);

    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &GoodDetail::good_id},
        rec::Field{"from_platform", &GoodDetail::from_platform},
        rec::Field{"from_good_id", &GoodDetail::from_good_id},
        rec::Field{"shop_id", &GoodDetail::shop_id},
        rec::Field{"cat_id", &GoodDetail::cat_id},
        rec::Field{"title", &GoodDetail::title},
        rec::Field{"desc", &GoodDetail::desc},
        rec::Field{"note", &GoodDetail::note},
        rec::Field{"video_url", &GoodDetail::video_url},
        rec::Field{"image_url", &GoodDetail::image_url},
        rec::Field{"image_url_1", &GoodDetail::image_url_1},
        rec::Field{"image_url_2", &GoodDetail::image_url_2},
        rec::Field{"image_url_3", &GoodDetail::image_url_3},
        rec::Field{"image_url_4", &GoodDetail::image_url_4},
        rec::Field{"on_shelves", &GoodDetail::on_shelves},
        rec::Field{"create_time", &GoodDetail::create_time},
        rec::Field{"update_time", &GoodDetail::update_time},
        rec::Field{"view_id", &GoodDetail::view_id},
        rec::Field{"slug", &GoodDetail::slug},
        rec::Field{"cid", &GoodDetail::cid},
        rec::Field{"rate", &GoodDetail::rate},
        rec::Field{"sub_title", &GoodDetail::sub_title},
        rec::Field{"sales_num", &GoodDetail::sales_num},
        rec::Field{"weight", &GoodDetail::weight},
        rec::Field{"is_gift", &GoodDetail::is_gift},
        rec::Field{"ai", &GoodDetail::ai},
    };
};

// Lays the view copy s over the base b: view_id and ai always, cat_id when above 0, each text
// and image when not empty; every other field keeps the base value. Changes b and returns it.
GoodDetail& ReplaceGoods(GoodDetail& b, const GoodDetail& s);

}  // namespace model
