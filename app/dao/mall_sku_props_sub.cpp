/*
 * Deletes and writes the per-view names of properties through the shared helpers. The two writers
 * differ in one point: UpdateSkuPropsAiIs1 respects names kept by hand, while UpdateSkuProps
 * overwrites them.
 */
#include "app/dao/mall_sku_props_sub.h"

#include "app/dao/helpers.h"

namespace dao {

void MallSkuPropsSubDao::DeleteSkuPropsSubFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteSkuPropsSubFromGoodsId error:");
}

void MallSkuPropsSubDao::UpdateSkuProps(model::Context& ctx,
                                        const std::vector<do_::MallSkuPropsSub>& rows) const {
    detail::UpsertEach(Ctx(ctx), rows);
}

void MallSkuPropsSubDao::UpdateSkuPropsAiIs1(model::Context& ctx,
                                             const std::vector<do_::MallSkuPropsSub>& rows) const {
    // The column and the lambda name the same key, one in the table and one in the record; a
    // record without a property id counts as 0.
    detail::UpsertEachAiIs1(Ctx(ctx), rows, columns.PropId,
                            [](const auto& r) { return r.PropId.value_or(0); });
}

}  // namespace dao
