// sArticle and sArticleSub: articles over mall_articles and mall_articles_sub.
#pragma once

#include "app/service/mall/article.h"

namespace logic::mall {

// Get and GetAllArticle answer only articles of status 1 and resolve shop 1's view from the
// locale; AdminGet and List take the view as given, and List filters on status only when asked.
class sArticle : public service::mall::IArticle {
public:
    int64_t Add(model::Context& ctx, const entity::MallArticles& row) override;
    entity::MallArticles GetOne(model::Context& ctx, int64_t articleId) override;
    std::optional<entity::MallArticlesSub> Get(model::Context& ctx, int64_t articleId, int64_t viewId,
                                               const std::string& locale) override;
    std::optional<entity::MallArticlesSub> AdminGet(model::Context& ctx, int64_t articleId,
                                                    int64_t viewId) override;
    service::mall::ArticleList List(model::Context& ctx, const service::mall::ArticleListInp& in) override;
    // `partial` may be null. Otherwise it receives the full list on success, or the articles
    // already built when an overlay fails.
    std::vector<entity::MallArticlesSub> GetAllArticle(model::Context& ctx, int64_t shopId, int64_t viewId,
                                                       const std::string& locale,
                                                       std::vector<entity::MallArticlesSub>* partial) override;
    void Delete(model::Context& ctx, int64_t articleId) override;
};

// Per-view article rows. GetOne answers an empty optional when the view has no row, which sArticle
// takes as the sign to keep the base texts.
class sArticleSub : public service::mall::IArticleSub {
public:
    std::optional<entity::MallArticlesSub> GetOne(model::Context& ctx, int64_t articleId, int64_t viewId) override;
    void Add(model::Context& ctx, const entity::MallArticlesSub& row) override;
};

}  // namespace logic::mall
