/*
 * Passes per-view category records to the shared upsert loops, which write record by record and
 * stop at the first failure.
 */
#include "app/dao/mall_articles_cats_sub.h"

#include "app/dao/helpers.h"

namespace dao {

void MallArticlesCatsSubDao::UpsertCatsSub(model::Context& ctx,
                                           const std::vector<do_::MallArticlesCatsSub>& rows) const {
    detail::UpsertEach(Ctx(ctx), rows);
}

void MallArticlesCatsSubDao::UpsertCatsSubAiIs1(model::Context& ctx,
                                                const std::vector<do_::MallArticlesCatsSub>& rows) const {
    // A record without a category id is looked up under 0.
    detail::UpsertEachAiIs1(Ctx(ctx), rows, columns.CatId, [](const auto& r) { return r.CatId.value_or(0); });
}

}  // namespace dao
