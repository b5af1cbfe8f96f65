/*
 * Builds a page of warehouse stock by reading the stock rows first and then their SKUs in one
 * query, joined in memory by SKU id.
 */
#include "app/dao/mall_warehouse_stock.h"

#include <unordered_map>

#include "app/dao/mall_skus.h"

namespace dao {

std::vector<WarehouseSkuDetails> MallWarehouseStockDao::PageWithSku(model::Context& ctx, uint64_t warehouseId,
                                                                    int64_t offset, int64_t limit) const {
    auto rows = Ctx(ctx)
                    .Where(columns.WarehouseId, warehouseId)
                    .OrderAsc(columns.Id)
                    .Limit(offset, limit)
                    .All<entity::MallWarehouseStock>();
    std::vector<WarehouseSkuDetails> out;
    // An empty page ends here, so the SKU query never gets an empty id list.
    if (rows.empty()) return out;
    std::vector<int64_t> skuIds;
    skuIds.reserve(rows.size());
    for (const auto& r : rows) skuIds.push_back(r.SkuId);
    std::unordered_map<int64_t, entity::MallSkus> skus;
    for (auto& s : MallSkus.Ctx(ctx).WhereIn(MallSkus.Columns().SkuId, skuIds).All<entity::MallSkus>())
        skus.emplace(s.SkuId, std::move(s));
    out.reserve(rows.size());
    // Walks the stock rows, not the SKUs, so the page keeps its order by id and a row without a
    // SKU still appears.
    for (auto& r : rows) {
        auto& line = out.emplace_back();
        auto sku = skus.find(r.SkuId);
        if (sku != skus.end()) line.Sku = sku->second;
        // Moved last, because the lookup above still reads r.SkuId.
        line.Stock = std::move(r);
    }
    return out;
}

}  // namespace dao
