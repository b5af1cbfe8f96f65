/*
 * Deletes and writes the per-view texts of property values through the shared helpers.
 * UpdatePropValue overwrites texts kept by hand; UpdatePropValueAiIs1 is the one to use where they
 * must survive.
 */
#include "app/dao/mall_sku_values_sub.h"

#include "app/dao/helpers.h"

namespace dao {

void MallSkuValuesSubDao::DeleteSkuValuesSubFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteSkuValuesSubFromGoodsId error:");
}

void MallSkuValuesSubDao::UpdatePropValue(model::Context& ctx,
                                          const std::vector<do_::MallSkuValuesSub>& rows) const {
    detail::UpsertEach(Ctx(ctx), rows);
}

void MallSkuValuesSubDao::UpdatePropValueAiIs1(model::Context& ctx,
                                               const std::vector<do_::MallSkuValuesSub>& rows) const {
    // The value id identifies the stored row here, in the column and in the record alike; a record
    // without one counts as 0.
    detail::UpsertEachAiIs1(Ctx(ctx), rows, columns.ValueId,
                            [](const auto& r) { return r.ValueId.value_or(0); });
}

}  // namespace dao
