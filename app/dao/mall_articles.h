// The accessor of `mall_articles` (articles of a shop) and its one instance. The generated part
// is app/dao/internal/mall_articles.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_articles.h"
#include "app/model/context.h"

namespace dao {

class MallArticlesDao : public internal::MallArticlesDao {
public:
    // Whether AI translation is on for the article; false for a missing article or a failed read.
    bool AiEnable(model::Context& ctx, int64_t articleId) const;
    void DeleteArticlesFromArticleId(model::Context& ctx, int64_t articleId) const;
};

extern MallArticlesDao MallArticles;

}  // namespace dao
