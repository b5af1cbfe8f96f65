// IGoods: a shop's goods; IGoodsSub: the per-view copies of their texts and images.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_goods.h"
#include "app/service/admin/goodinfo.h"
#include "app/service/admin/qynapi.h"
#include "app/service/admin/skuprops.h"
#include "app/service/admin/skus.h"
#include "utility/record/record.h"

namespace service::admin {

// One goods of a list: the goods, the range of its SKU prices (0 and 0 without SKUs), its SKUs
// and its properties with their values, all in the view the list is shown in.
struct GoodListContent {
    model::GoodDetail Goods;
    double price_min = 0;
    double price_max = 0;
    std::vector<SkusContent> skus;
    std::vector<OutputSkuInfo> sku_props;
    static constexpr auto fields = std::tuple{
        rec::Embed<GoodListContent, model::GoodDetail>{&GoodListContent::Goods},
        rec::Field{"price_min", &GoodListContent::price_min, "", "最低价"},
        rec::Field{"price_max", &GoodListContent::price_max, "", "最高价"},
        rec::Field{"skus", &GoodListContent::skus, "", "sku列表"},
        rec::Field{"sku_props", &GoodListContent::sku_props, "", "规格列表"},
    };
};

// The parameters of a goods search. sort_by is one of the fixed order fragments of
// app/logic/admin/goods/search.h (GoodsSortBy), or empty; any other text orders nothing.
struct mallListParam {
    int64_t shop_id = 0;
    int64_t view_id = 0;
    int page = 1;
    int limit = 10;
    std::string q;
    int64_t cat_id = 0;
    std::string sort;
    std::string sort_by;
    int64_t sub_cat_id = 0;
    int32_t on_shelves = 0;
    int32_t is_gift = 0;
};

// A page of goods and the number of all matches.
struct GoodsPage {
    std::vector<GoodListContent> List;
    int64_t Total = 0;
};

// One parameter value of a goods save.
struct GoodInfoValueInp {
    int64_t info_id = 0;
    std::string value;
    static constexpr auto fields = std::tuple{
        rec::Field{"info_id", &GoodInfoValueInp::info_id, "", "参数ID"},
        rec::Field{"value", &GoodInfoValueInp::value, "", "参数值"},
    };
};

// The console's goods list: title is the keyword; is_gift 0 lists non-gift goods, -1 all.
struct AdminListInp {
    int page = 1;
    int limit = 10;
    int64_t view_id = 0;
    int64_t shop_id = 0;
    std::string title;
    int32_t on_shelves = 0;
    int32_t is_gift = 0;
};

// The console's goods page in a view.
struct NewGoodAndSkusInfo {
    model::GoodDetail Goods;
    std::vector<SkusContent> skus;
    std::vector<OutputSkuInfo> sku_props;
    std::vector<GoodInfosDetail> good_infos;
    static constexpr auto fields = std::tuple{
        rec::Embed<NewGoodAndSkusInfo, model::GoodDetail>{&NewGoodAndSkusInfo::Goods},
        rec::Field{"skus", &NewGoodAndSkusInfo::skus, "", "sku列表"},
        rec::Field{"sku_props", &NewGoodAndSkusInfo::sku_props, "", "规格列表"},
        rec::Field{"good_infos", &NewGoodAndSkusInfo::good_infos, "", "参数列表"},
    };
};

// The storefront's goods page: the goods in the view, the range of its SKU prices (0 and 0
// without SKUs), its SKUs, its properties with their values and its parameter values.
struct MallGoodAndSkusInfo {
    model::GoodDetail Goods;
    double price_min = 0;
    double price_max = 0;
    std::vector<SkusContent> skus;
    std::vector<OutputSkuInfo> sku_props;
    std::vector<GoodInfosDetail> good_infos;
    static constexpr auto fields = std::tuple{
        rec::Embed<MallGoodAndSkusInfo, model::GoodDetail>{&MallGoodAndSkusInfo::Goods},
        rec::Field{"price_min", &MallGoodAndSkusInfo::price_min, "", "最低价"},
        rec::Field{"price_max", &MallGoodAndSkusInfo::price_max, "", "最高价"},
        rec::Field{"skus", &MallGoodAndSkusInfo::skus, "", "sku列表"},
        rec::Field{"sku_props", &MallGoodAndSkusInfo::sku_props, "", "规格列表"},
        rec::Field{"good_infos", &MallGoodAndSkusInfo::good_infos, "", "参数列表"},
    };
};

// The storefront's goods list request: a keyword, a first-level shop category (with its
// children unless a second-level one is given) and "create_time.asc" or "create_time.desc".
struct MallListInp {
    int page = 1;
    int limit = 10;
    std::string q;
    int64_t cat_id = 0;
    std::string sort;
    int64_t sub_cat_id = 0;
};

class IGoods {
public:
    virtual ~IGoods() = default;
    // Creates (good_id 0, default view only, else NO_PERMISSION_SHOP) or edits (a goods of
    // detail.shop_id, else NO_PERMISSION_SHOP) a goods of detail.shop_id and answers its id. The
    // category must be one of that shop's (UNKNOWN_ERROR otherwise); an import already in the
    // shop (same from_platform and from_good_id) is edited. The row, the parameter values (an
    // edit replaces them all) and the move of the uploads filed under tmpId (> 0) are one
    // transaction; every check runs before the first write.
    virtual int64_t Add(model::Context& ctx, const model::GoodDetail& detail,
                        const std::vector<GoodInfoValueInp>& values, int64_t tmpId) = 0;
    // The base row with all its SKUs and its properties with their values; no goods: NO_DATA.
    virtual model::GoodAndSkusInfo Info(model::Context& ctx, int64_t goodId) = 0;
    // The base row (view_id 0); NO_GOODS_INFO when there is none, read failures coded.
    virtual model::GoodDetail GetOne(model::Context& ctx, int64_t goodId) = 0;
    // The goods page in the view with the prices as stored (the promotion engine's gift goods);
    // no goods: NO_DATA.
    virtual MallGoodAndSkusInfo MallInfo(model::Context& ctx, int64_t goodId, int64_t viewId) = 0;
    // The storefront's goods page in the view with the prices in the currency (the shop's
    // rate); a goods that is missing, off the shelf or not of the shop: NO_GOODS_INFO.
    virtual MallGoodAndSkusInfo MallInfoWithCurrency(model::Context& ctx, int64_t goodId, int64_t viewId,
                                                     const std::string& currency, int64_t shopId) = 0;
    // The storefront's list of the shop's goods on the shelf in the view, prices in the
    // currency; the shop's settings unreadable: UNKNOWN_ERROR, no rate for the currency:
    // CURRENCY_SETTER_WRONG. A keyword in a view searches the view's copies first (gifts
    // included), then, without a match, the base rows in the default view.
    virtual GoodsPage List(model::Context& ctx, const MallListInp& in, int64_t viewId, int64_t shopId,
                           const std::string& currency) = 0;
    // Up to 10 other goods on the shelf of the shop with that standard category, newest first,
    // in the view and the currency.
    virtual std::vector<GoodListContent> SameCatGoods(model::Context& ctx, int64_t cid, int64_t goodId,
                                                      int64_t shopId, int64_t viewId,
                                                      const std::string& currency) = 0;
    // The goods in the view with its SKUs (each with is_filing: 1 when the sourcing platform
    // answers the bar code filed), properties and parameter values; no goods: SCAN_ERROR.
    virtual NewGoodAndSkusInfo AdminInfo(model::Context& ctx, int64_t goodId, int64_t viewId) = 0;
    // The console's list of the shop's goods in a view (see AdminListInp).
    virtual GoodsPage AdminList(model::Context& ctx, const AdminListInp& in) = 0;
    // Deletes the goods, its copies, SKUs, properties, values (with their copies) and tax rows
    // in one transaction; parameter values and uploads stay. NO_GOODS_INFO when missing.
    virtual void Delete(model::Context& ctx, int64_t goodId) = 0;
    // sales_num + num (or - num) computed in the UPDATE; no lower bound.
    virtual void IncrSalesNum(model::Context& ctx, int64_t goodId, int num) = 0;
    virtual void DecrSalesNum(model::Context& ctx, int64_t goodId, int num) = 0;
    // Stores the shelf state as given; NO_GOODS_INFO when missing.
    virtual void OnShelves(model::Context& ctx, int64_t goodId, int state) = 0;
    // Files an item (the filing record as JSON text) with the sourcing platform under the
    // shop's account ("pushConfig"; none: SHOP_DOES_NOT_EXIST) and answers the reply as it is.
    virtual FilingResponse GoodFilings(model::Context& ctx, const std::string& data, int64_t shopId) = 0;
    // The shop's SKU (view_id and is_filing 0), or an empty record for a SKU of no or another shop.
    virtual SkusContent SearchSkuInfo(model::Context& ctx, int64_t skuId, int64_t shopId) = 0;
    // Asks the sourcing platform whether an item with the bar code is filed under the shop's
    // account (none: SHOP_DOES_NOT_EXIST); the reply as it is.
    virtual FilingResponse SearchItem(model::Context& ctx, int64_t shopId, const std::string& barcode) = 0;
};

class IGoodsSub {
public:
    virtual ~IGoodsSub() = default;
    // Saves a view's copy of a goods of row.shop_id (else NO_PERMISSION_SHOP) in a view of that
    // shop (else VIEW_ERROR): the whole row is replaced; an empty slug takes the title.
    virtual void Add(model::Context& ctx, const entity::MallGoodsSub& row) = 0;
    // The copy of the goods in the view, or none; read failures coded.
    virtual std::optional<model::GoodDetail> GetOne(model::Context& ctx, int64_t goodId, int64_t viewId) = 0;
    // The copies of those goods in the view; NO_DATA when there is none, read failures coded.
    virtual std::vector<model::GoodDetail> GetByGoodIds(model::Context& ctx,
                                                        const std::vector<int64_t>& goodIds,
                                                        int64_t viewId) = 0;
};

IGoods& Goods();
void RegisterGoods(std::shared_ptr<IGoods> impl);
IGoodsSub& GoodsSub();
void RegisterGoodsSub(std::shared_ptr<IGoodsSub> impl);

}  // namespace service::admin
