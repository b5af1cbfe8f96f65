/*
 * Deletes and writes the per-view rows of goods through the shared helpers; the two upserts differ
 * in whether a stored ai of 0 blocks the write.
 */
#include "app/dao/mall_goods_sub.h"

#include "app/dao/helpers.h"

namespace dao {

void MallGoodsSubDao::DeleteGoodsSubFromGoodsId(model::Context& ctx, int64_t goodId) const {
    // Filters by goods id alone, so the rows of every view go.
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteGoodsSubFromGoodsId error:");
}

void MallGoodsSubDao::UpsertGoodsSub(model::Context& ctx, const std::vector<do_::MallGoodsSub>& rows) const {
    detail::UpsertEach(Ctx(ctx), rows);
}

void MallGoodsSubDao::UpsertGoodsSubAiIs1(model::Context& ctx,
                                          const std::vector<do_::MallGoodsSub>& rows) const {
    // A record whose GoodId is unset is passed on as id 0.
    detail::UpsertEachAiIs1(Ctx(ctx), rows, columns.GoodId,
                            [](const auto& r) { return r.GoodId.value_or(0); });
}

}  // namespace dao
