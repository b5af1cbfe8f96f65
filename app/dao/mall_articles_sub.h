// The accessor of `mall_articles_sub` (per-view texts of an article) and its one instance. The generated part
// is app/dao/internal/mall_articles_sub.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dao/internal/mall_articles_sub.h"
#include "app/model/context.h"
#include "app/model/do/mall_articles_sub.h"

namespace dao {

class MallArticlesSubDao : public internal::MallArticlesSubDao {
public:
    // Each record's set fields inserted, or written over the view row of the same shop, view and article (its
    // other columns keep their values); stops at the first failure.
    void UpsertArticlesSub(model::Context& ctx, const std::vector<do_::MallArticlesSub>& rows) const;
    // The writer for AI translation results: writes as UpsertArticlesSub, but leaves an existing view row
    // whose ai is 0 (kept by hand) unchanged.
    void UpsertArticlesSubAiIs1(model::Context& ctx, const std::vector<do_::MallArticlesSub>& rows) const;
    // Deletes the article's rows of every view.
    void DeleteArticlesSubFromArticleId(model::Context& ctx, int64_t articleId) const;
};

extern MallArticlesSubDao MallArticlesSub;

}  // namespace dao
