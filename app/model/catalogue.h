// Read models of the catalogue: a goods with its SKUs and properties, a property with its
// values, the per-view properties and values of a goods, and a category as one view sees it.
// Filled by the catalogue queries of app/dao (mall_goods, mall_sku_props, mall_cats).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/mall_goods.h"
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

}  // namespace model
