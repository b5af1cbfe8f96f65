/*
 * Binds the article id column to the shared helpers: the AI switch reads as off on failure, while
 * a failed delete throws.
 */
#include "app/dao/mall_articles.h"

#include "app/dao/helpers.h"

namespace dao {

bool MallArticlesDao::AiEnable(model::Context& ctx, int64_t articleId) const {
    return detail::AiIsOne(Ctx(ctx), columns.ArticleId, articleId);
}

void MallArticlesDao::DeleteArticlesFromArticleId(model::Context& ctx, int64_t articleId) const {
    detail::DeleteWhere(Ctx(ctx), columns.ArticleId, articleId, "DeleteArticlesFromArticleId err:");
}

}  // namespace dao
