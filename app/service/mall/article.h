// IArticle and IArticleSub: a shop's content pages, one base row in the default language and
// at most one per-view row per other view, laid over the base row when read in that view.
// Articles of shop 1 (and 0) are platform-wide: every storefront may read them by id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_articles.h"
#include "app/model/entity/mall_articles_sub.h"

namespace service::mall {

// The console and storefront list filter; 0 or empty means no condition.
struct ArticleListInp {
    int Page = 1;
    int Limit = 10;
    int64_t ShopId = 0;
    int64_t CatId = 0;
    int64_t ViewId = 0;
    std::string Title;
    int32_t Type = 0;
    // Only this status when set (the storefront lists published articles only).
    std::optional<int32_t> Status;
};

struct ArticleList {
    std::vector<entity::MallArticlesSub> List;
    int64_t TotalCount = 0;
};

class IArticle {
public:
    virtual ~IArticle() = default;
    // Article id 0 inserts and answers the new id; otherwise the row must exist (no-rows error)
    // and every column is written over it.
    virtual int64_t Add(model::Context& ctx, const entity::MallArticles& row) = 0;
    // The base row; the data layer's no-rows error when there is none.
    virtual entity::MallArticles GetOne(model::Context& ctx, int64_t articleId) = 0;
    // A published article as the storefront reads it (shop 1's articles in shop 1's view of that
    // locale); none when it is missing or a draft.
    virtual std::optional<entity::MallArticlesSub> Get(model::Context& ctx, int64_t articleId, int64_t viewId,
                                                       const std::string& locale) = 0;
    // The article in any status, overlaid for the view; none when it is missing.
    virtual std::optional<entity::MallArticlesSub> AdminGet(model::Context& ctx, int64_t articleId,
                                                            int64_t viewId) = 0;
    // One page by sort descending, each overlaid for the filter's view; failures "sql执行异常: ...".
    virtual ArticleList List(model::Context& ctx, const ArticleListInp& in) = 0;
    // The shop's published articles by type, overlaid. A failed per-view read ends the list:
    // what was gathered goes to *partial and the failure is thrown.
    virtual std::vector<entity::MallArticlesSub> GetAllArticle(model::Context& ctx, int64_t shopId, int64_t viewId,
                                                               const std::string& locale,
                                                               std::vector<entity::MallArticlesSub>* partial) = 0;
    // Deletes the article and its per-view rows of every view, in one transaction.
    virtual void Delete(model::Context& ctx, int64_t articleId) = 0;
};

class IArticleSub {
public:
    virtual ~IArticleSub() = default;
    // The per-view row, or none; database failures coded.
    virtual std::optional<entity::MallArticlesSub> GetOne(model::Context& ctx, int64_t articleId,
                                                          int64_t viewId) = 0;
    // Inserts or replaces the per-view row: VIEW_ERROR for an article id of 0 or less or a view
    // of another shop than the row's; the article and the view must exist.
    virtual void Add(model::Context& ctx, const entity::MallArticlesSub& row) = 0;
};

IArticle& Article();
void RegisterArticle(std::shared_ptr<IArticle> impl);
IArticleSub& ArticleSub();
void RegisterArticleSub(std::shared_ptr<IArticleSub> impl);

}  // namespace service::mall
