/*
 * Removes per-view SKU rows, either for one given good or, in CorrectionData, for all goods that
 * are gone. The walk deletes by good_id, so one orphaned row takes the good's other view rows with
 * it.
 */
#include "app/dao/mall_skus_sub.h"

#include <limits>

#include "app/dao/helpers.h"
#include "app/model/entity/mall_skus_sub.h"

namespace dao {
namespace {

constexpr int64_t kSubCorrectionBatch = 25;

}  // namespace

void MallSkusSubDao::DeleteSkuSubFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteSkuSubFromGoodsId error:");
}

void MallSkusSubDao::CorrectionData(model::Context& ctx) const {
    // The cursor is the last (sku_id, view_id) handled; at the start only sku_id > 0 counts.
    int64_t skuId = 0;
    int64_t viewId = std::numeric_limits<int64_t>::max();
    for (;;) {
        auto rows = detail::LoggedMapped("CorrectionData error:", [&] {
            auto m = Ctx(ctx);
            // After (12, 3) the next batch holds view rows of SKU 12 above view 3, then higher
            // SKUs. Comparing sku_id alone would skip the remaining views of a SKU split between
            // two batches. The sort order must match this pair.
            return m
                .WhereOr({m.Cond().WhereGT(columns.SkuId, skuId),
                          m.Cond().Where(columns.SkuId, skuId).WhereGT(columns.ViewId, viewId)})
                .OrderBy("sku_id ASC, view_id ASC")
                .Limit(kSubCorrectionBatch)
                .All<entity::MallSkusSub>();
        });
        if (rows.empty()) return;
        for (const auto& row : rows) {
            skuId = row.SkuId;
            viewId = row.ViewId;
            if (!detail::GoodsShopId(ctx, row.GoodId)) DeleteSkuSubFromGoodsId(ctx, row.GoodId);
        }
    }
}

}  // namespace dao
