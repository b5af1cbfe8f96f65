/*
 * Writes and deletes per-view article texts through the shared helpers; the two upserts differ
 * only in whether a row's stored ai value is checked before writing.
 */
#include "app/dao/mall_articles_sub.h"

#include "app/dao/helpers.h"

namespace dao {

void MallArticlesSubDao::UpsertArticlesSub(model::Context& ctx,
                                           const std::vector<do_::MallArticlesSub>& rows) const {
    detail::UpsertEach(Ctx(ctx), rows);
}

void MallArticlesSubDao::UpsertArticlesSubAiIs1(model::Context& ctx,
                                                const std::vector<do_::MallArticlesSub>& rows) const {
    // This key, with the view id, finds the row whose ai decides; an unset article id searches as
    // 0.
    detail::UpsertEachAiIs1(Ctx(ctx), rows, columns.ArticleId,
                            [](const auto& r) { return r.ArticleId.value_or(0); });
}

void MallArticlesSubDao::DeleteArticlesSubFromArticleId(model::Context& ctx, int64_t articleId) const {
    detail::DeleteWhere(Ctx(ctx), columns.ArticleId, articleId, "DeleteArticlesSubFromArticleId error:");
}

}  // namespace dao
