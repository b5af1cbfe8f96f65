/*
 * Writes the per-view rows of categories by handing a query on this table to the shared upsert
 * helpers.
 */
#include "app/dao/mall_cats_sub.h"

#include "app/dao/helpers.h"

namespace dao {

void MallCatsSubDao::UpsertCatsSub(model::Context& ctx, const std::vector<do_::MallCatsSub>& rows) const {
    detail::UpsertEach(Ctx(ctx), rows);
}

void MallCatsSubDao::UpsertCatsSubAiIs1(model::Context& ctx,
                                        const std::vector<do_::MallCatsSub>& rows) const {
    // A record whose CatId is unset is passed on as id 0.
    detail::UpsertEachAiIs1(Ctx(ctx), rows, columns.CatId, [](const auto& r) { return r.CatId.value_or(0); });
}

}  // namespace dao
