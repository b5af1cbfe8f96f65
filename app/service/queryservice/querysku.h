// The console's SKU list: a shop's goods page by page, each with its SKUs, every SKU with its
// stock in each of the shop's warehouses and its attributes as name/value pairs. View 0 reads
// the goods and SKU rows; any other view reads the view's rows laid over their base rows.
//
//   auto q = queryservice::NewQuerySKU(page, size, shopId, viewId, {{"title", "like", "shirt"}});
//   auto [list, total] = q.Paging(ctx);
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_skus.h"
#include "app/service/queryservice/checker.h"
#include "utility/record/record.h"

namespace queryservice {

// The stock of a SKU in one warehouse.
struct Stock {
    uint64_t warehouse_id = 0;
    std::string warehouse_name;
    int32_t quantity = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"warehouse_id", &Stock::warehouse_id, "", "仓库ID"},
        rec::Field{"warehouse_name", &Stock::warehouse_name, "", "仓库名称"},
        rec::Field{"quantity", &Stock::quantity, "", "库存"},
    };
};

// One property of a SKU with the SKU's value of it.
struct SkuAttr {
    std::string name;
    std::string value;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &SkuAttr::name, "", "规格名称"},
        rec::Field{"value", &SkuAttr::value, "", "规格值"},
    };
};

struct SkuDetail {
    entity::MallSkus Sku;
    std::vector<Stock> stocks;
    std::vector<SkuAttr> attrs;
    std::string title;  // the goods title
    static constexpr auto fields = std::tuple{
        rec::Embed<SkuDetail, entity::MallSkus>{&SkuDetail::Sku},
        rec::Field{"stocks", &SkuDetail::stocks, "", "各仓库存"},
        rec::Field{"attrs", &SkuDetail::attrs, "", "规格"},
        rec::Field{"title", &SkuDetail::title, "", "商品标题"},
    };
};

struct GoodsDetails {
    entity::MallGoods Goods;
    std::vector<SkuDetail> skus;
    static constexpr auto fields = std::tuple{
        rec::Embed<GoodsDetails, entity::MallGoods>{&GoodsDetails::Goods},
        rec::Field{"skus", &GoodsDetails::skus, "", "sku列表"},
    };
};

class QuerySKU {
public:
    QuerySKU(int64_t page, int64_t size, int64_t shopId, int64_t viewId, std::vector<QueryCondition> conds);

    // One page of the shop's goods and the number of all matching goods. A condition the
    // checker refuses fails with its text; a page past the last goods with NO_GOODS_INFO; a
    // shop without warehouses with WAREHOUSE_DOES_NOT_EXIST; in a view, a view row without its
    // base goods with NO_GOODS_INFO and a view SKU without its base SKU with NO_SKU_INFO.
    // Database failures are coded.
    std::pair<std::vector<GoodsDetails>, int64_t> Paging(model::Context& ctx) const;

private:
    std::pair<std::vector<GoodsDetails>, int64_t> goodsPaging(model::Context& ctx) const;
    std::pair<std::vector<GoodsDetails>, int64_t> goodsSubPaging(model::Context& ctx) const;

    int64_t page_;
    int64_t size_;
    int64_t shopId_;
    int64_t viewId_;
    std::vector<QueryCondition> conds_;
};

QuerySKU NewQuerySKU(int64_t page, int64_t size, int64_t shopId, int64_t viewId,
                     std::vector<QueryCondition> conds);

// The property ids and value ids of a props_ids text ("7:70;8:81"), pair by pair; a part that is
// not two base-10 integers joined by ":" is skipped.
std::pair<std::vector<int64_t>, std::vector<int64_t>> splitAttr(const std::string& propsIds);

// The attributes of a SKU from its props_ids: one per pair, in pair order, the property's name
// with the value's text, from the base rows (getSKUSubProp: the view's rows). Unreadable or
// incomplete rows give no attributes and a log line; they never fail.
std::vector<SkuAttr> getSKUProp(model::Context& ctx, const std::string& propsIds);
std::vector<SkuAttr> getSKUSubProp(model::Context& ctx, const std::string& propsIds, int64_t viewId);

}  // namespace queryservice
