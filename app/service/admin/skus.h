// ISkus: the SKUs of a goods (one value of every property, with price, stock, barcode...) and
// ISkusSub: their per-view rows. A SKU names its values in `props_ids`: "<prop>:<value>" pairs
// sorted by property id and joined by ";" ("4:11;9:20").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_skus.h"
#include "db/value.h"
#include "utility/record/record.h"

namespace service::admin {

// One property value of a SKU entry.
struct PropId {
    int64_t prop_id = 0;
    int64_t value_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"prop_id", &PropId::prop_id, "", "规格ID"},
        rec::Field{"value_id", &PropId::value_id, "", "规格值ID"},
    };
};

// A SKU as the console saves it; sku_id 0 makes a new one.
struct SkuAddParam {
    int64_t sku_id = 0;
    double price = 0;
    std::string out_id;
    std::string barcode;
    double tax_rate = 0;
    std::string sku_image;
    std::vector<PropId> prop_ids;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &SkuAddParam::sku_id, "", "skuID，0为新增"},
        rec::Field{"price", &SkuAddParam::price, "between:-99999999999999.999999,99999999999999.999999",
                   "价格"},
        rec::Field{"out_id", &SkuAddParam::out_id, "", "外部编码"},
        rec::Field{"barcode", &SkuAddParam::barcode, "", "条形码"},
        rec::Field{"tax_rate", &SkuAddParam::tax_rate, "between:-999999.99999999,999999.99999999", "税率"},
        rec::Field{"sku_image", &SkuAddParam::sku_image, "", "sku图片"},
        rec::Field{"prop_ids", &SkuAddParam::prop_ids, "", "规格组合"},
    };
};

// The per-view fields of a SKU.
struct SkuSubAddParam {
    int64_t sku_id = 0;
    double tax_rate = 0;
    std::string sku_image;
    std::vector<PropId> prop_ids;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &SkuSubAddParam::sku_id, "", "skuID"},
        rec::Field{"tax_rate", &SkuSubAddParam::tax_rate, "between:-999999.99999999,999999.99999999", "税率"},
        rec::Field{"sku_image", &SkuSubAddParam::sku_image, "", "sku图片"},
        rec::Field{"prop_ids", &SkuSubAddParam::prop_ids, "", "规格组合"},
    };
};

// A SKU row with the view it is shown in and its customs filing state.
struct SkusContent {
    entity::MallSkus Sku;
    int64_t view_id = 0;
    int32_t is_filing = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed<SkusContent, entity::MallSkus>{&SkusContent::Sku},
        rec::Field{"view_id", &SkusContent::view_id},
        rec::Field{"is_filing", &SkusContent::is_filing},
    };
};

// A SKU row with its goods.
struct Sku {
    entity::MallSkus MallSkus;
    entity::MallGoods Goods;
    static constexpr auto fields = std::tuple{
        rec::Embed<Sku, entity::MallSkus>{&Sku::MallSkus},
        rec::Field{"goods", &Sku::Goods},
    };
};

// A SKU with its goods as a view shows the goods (the SKU's own fields are the base row's).
struct SkuAndGoodDetail {
    SkusContent Content;
    model::GoodDetail Goods;
    static constexpr auto fields = std::tuple{
        rec::Embed<SkuAndGoodDetail, SkusContent>{&SkuAndGoodDetail::Content},
        rec::Field{"goods", &SkuAndGoodDetail::Goods},
    };
};

// The goods title and property texts of a SKU in one view.
struct SkuViewDetail {
    std::string title;
    std::map<std::string, std::string> prop_value;
    static constexpr auto fields = std::tuple{
        rec::Field{"title", &SkuViewDetail::title},
        rec::Field{"prop_value", &SkuViewDetail::prop_value},
    };
};

struct SkuStock {
    int32_t stock_num = 0;
    std::string title;
    static constexpr auto fields = std::tuple{
        rec::Field{"stock_num", &SkuStock::stock_num},
        rec::Field{"title", &SkuStock::title},
    };
};

struct SkuInfo {
    entity::MallGoods goods;
    entity::MallSkus sku;
    std::map<std::string, std::string> prop_value;
    static constexpr auto fields = std::tuple{
        rec::Field{"goods", &SkuInfo::goods},
        rec::Field{"sku", &SkuInfo::sku},
        rec::Field{"prop_value", &SkuInfo::prop_value},
    };
};

struct SkuListInp {
    int64_t shop_id = 0;
    int64_t view_id = 0;
    int64_t page = 1;
    int64_t size = 10;
    std::string q;
};

struct SkuListOut {
    std::vector<SkuInfo> list;
    int64_t page = 0;
    int64_t size = 0;
    int64_t total = 0;
};

// The property and value ids of a `props_ids` text, in text order; the plain error
// "props_ids format error:<text>" when it is malformed.
std::pair<std::vector<int64_t>, std::vector<int64_t>> ParsePropsIds(const std::string& propsIds);

class ISkus {
public:
    virtual ~ISkus() = default;
    // Validates and stores the goods' SKUs (the goods must be the shop's): every entry names one
    // value of each property of the goods (DATA_NOT_EQUAL, DATA_REPEAT, NO_DATA), no combination
    // twice (DATA_REPEAT). Entries with a sku_id rewrite that SKU of the goods at once; new ones
    // (default view only, else NO_PERMISSION_SHOP) are inserted together at the end, with tax
    // rate, stock and sale flag 0.
    virtual void Add(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t viewId,
                     const std::vector<SkuAddParam>& entries) = 0;
    // NO_DATA when there is no such SKU.
    virtual entity::MallSkus GetBySkuId(model::Context& ctx, int64_t skuId) = 0;
    // The SKUs with those ids, each with its goods; "sku信息不存在" when none.
    virtual std::vector<Sku> GetBySkuIds(model::Context& ctx, const std::vector<int64_t>& skuIds) = 0;
    // The checkout's read of the SKUs with those ids (unknown ids are left out), each with its
    // goods in the view: "sku信息不存在" when none is found, "out of stock" when one has no stock,
    // "product does not exist" when one's goods is gone.
    virtual std::vector<SkuAndGoodDetail> GetBySkuIdsViewId(model::Context& ctx, const std::vector<int64_t>& skuIds,
                                                            int64_t viewId) = 0;
    // Deletes the goods' SKU; NO_DATA when the goods has no such SKU.
    virtual void Delete(model::Context& ctx, int64_t goodId, int64_t skuId) = 0;
    virtual std::vector<entity::MallSkus> GetByGoodId(model::Context& ctx, int64_t goodId) = 0;
    virtual std::vector<SkusContent> GetByGoodIdViewId(model::Context& ctx, int64_t goodId, int64_t viewId) = 0;
    // GetByGoodIdViewId of each of the goods in one statement; goods without SKUs have no entry.
    virtual std::map<int64_t, std::vector<SkusContent>> GetByGoodIdsViewId(model::Context& ctx,
                                                                           const std::vector<int64_t>& goodIds,
                                                                           int64_t viewId) = 0;
    // ParsePropsIds.
    virtual std::pair<std::vector<int64_t>, std::vector<int64_t>> SelectValueIdBySkuPropsIds(
        const std::string& propsIds) = 0;
    // Stock and goods title of each SKU found; NO_DATA when none.
    virtual std::map<int64_t, SkuStock> GetStockNumBySkuIds(model::Context& ctx,
                                                            const std::vector<int64_t>& skuIds) = 0;
    virtual void UpdateBySkuId(model::Context& ctx, int64_t skuId,
                               const std::map<std::string, db::Value>& columns) = 0;
    // stock_num + amount (or - amount) in one statement.
    virtual void IncrStockNumBySkuId(model::Context& ctx, int64_t skuId, int64_t amount) = 0;
    virtual void DecrStockNumBySkuId(model::Context& ctx, int64_t skuId, int64_t amount) = 0;
    // The goods title and the property names and value texts of a SKU in the view.
    virtual SkuViewDetail GetSkuViewDetail(model::Context& ctx, int64_t goodId, int64_t skuId, int64_t viewId) = 0;
    // A page of the shop's SKUs (or of the SKUs of the shop's goods whose title holds q).
    virtual SkuListOut GetByShopId(model::Context& ctx, const SkuListInp& in) = 0;
};

class ISkusSub {
public:
    virtual ~ISkusSub() = default;
    // Checks the entries like ISkus::Add (plain messages) and upserts one view row per entry;
    // every sku_id must be a SKU of the goods (NO_DATA), the view one of the shop's (VIEW_ERROR).
    virtual void Add(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t viewId,
                     const std::vector<SkuSubAddParam>& entries) = 0;
};

ISkus& Skus();
void RegisterSkus(std::shared_ptr<ISkus> impl);
ISkusSub& SkusSub();
void RegisterSkusSub(std::shared_ptr<ISkusSub> impl);

}  // namespace service::admin
