// The accessor of `mall_articles_cats_sub` (per-view names of an article category) and its one instance. The
// generated part is app/dao/internal/mall_articles_cats_sub.h; the hand-written queries of this table go
// here.
#pragma once

#include <vector>

#include "app/dao/internal/mall_articles_cats_sub.h"
#include "app/model/context.h"
#include "app/model/do/mall_articles_cats_sub.h"

namespace dao {

class MallArticlesCatsSubDao : public internal::MallArticlesCatsSubDao {
public:
    // Each record's set fields inserted, or written over the view row of the same shop, view and category
    // (its other columns keep their values); stops at the first failure.
    void UpsertCatsSub(model::Context& ctx, const std::vector<do_::MallArticlesCatsSub>& rows) const;
    // The writer for AI translation results: writes as UpsertCatsSub, but leaves an existing view row
    // whose ai is 0 (kept by hand) unchanged.
    void UpsertCatsSubAiIs1(model::Context& ctx, const std::vector<do_::MallArticlesCatsSub>& rows) const;
};

extern MallArticlesCatsSubDao MallArticlesCatsSub;

}  // namespace dao
