/*
 * Stores mall articles and reads them back as seen through a shop view. An article has a base row
 * and may have per-view rows; the overlaid reads fetch the base row first and lay the per-view
 * title, content and ai over it, so a view without its own row shows the base texts. Get and
 * GetAllArticle take only rows with status 1 and choose the view of shop 1's articles by language,
 * while AdminGet and List use the view id they are given. Deletion removes base and per-view rows
 * in one transaction.
 */
#include "app/logic/mall/article/article.h"

#include "app/dao/mall_articles.h"
#include "app/dao/mall_articles_cats.h"
#include "app/dao/mall_articles_sub.h"
#include "app/dao/mall_shop_view.h"
#include "app/service/mall/shopview.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

constexpr int64_t kPlatformShop = 1;

// The base row as an article as read (view 0).
entity::MallArticlesSub AsRead(const entity::MallArticles& a) {
    entity::MallArticlesSub r;
    r.ArticleId = a.ArticleId;
    r.ShopId = a.ShopId;
    // 0 marks the base texts; Overlay changes it only when it finds a per-view row.
    r.ViewId = 0;
    r.Type = a.Type;
    r.CatId = a.CatId;
    r.Title = a.Title;
    r.Content = a.Content;
    r.Sort = a.Sort;
    r.CreateTime = a.CreateTime;
    r.Ai = a.Ai;
    r.Status = a.Status;
    return r;
}

// The base row with the per-view row of the view laid over it (non-empty texts, view id, ai).
entity::MallArticlesSub Overlay(model::Context& ctx, const entity::MallArticles& a, int64_t viewId) {
    entity::MallArticlesSub r = AsRead(a);
    auto sub = service::mall::ArticleSub().GetOne(ctx, a.ArticleId, viewId);
    if (!sub) return r;
    r.ViewId = sub->ViewId;
    // Ai is taken over even when it is 0, whereas an empty text keeps the base one: base title
    // "Returns" with a per-view title "" and content "Neu" reads as "Returns" and "Neu". Type,
    // category, sort and status stay those of the base row.
    r.Ai = sub->Ai;
    if (!sub->Title.empty()) r.Title = sub->Title;
    if (!sub->Content.empty()) r.Content = sub->Content;
    return r;
}

// Shop 1's view in that language, if it has one.
std::optional<int64_t> PlatformView(model::Context& ctx, const std::string& locale) {
    auto view = dao::MallShopView.GetViewIdByLanguage(ctx, kPlatformShop, locale);
    if (!view) return std::nullopt;
    return view->ViewId;
}

}  // namespace

// ArticleId 0 inserts and returns the new id, any other id updates that row and is returned
// unchanged. The category check comes first for both, so a refused category writes nothing; CatId
// 0 means no category and skips it.
int64_t sArticle::Add(model::Context& ctx, const entity::MallArticles& row) {
    const auto& cols = dao::MallArticles.Columns();
    if (row.CatId != 0) {  // the category must be one of the article's shop
        const auto& cc = dao::MallArticlesCats.Columns();
        bool found = db::Mapped([&] {
            return dao::MallArticlesCats.Ctx(ctx)
                       .Where(cc.CatId, row.CatId)
                       .Where(cc.ShopId, row.ShopId)
                       .Count() > 0;
        });
        if (!found) throw xerror::NO_DATA;
    }
    if (row.ArticleId == 0) return db::Mapped([&] { return dao::MallArticles.Ctx(ctx).InsertAndGetId(row); });
    // The row is discarded; the call matters only because a throw from it stops the update below.
    GetOne(ctx, row.ArticleId);
    db::Mapped([&] { dao::MallArticles.Ctx(ctx).Where(cols.ArticleId, row.ArticleId).Update(row); });
    return row.ArticleId;
}

entity::MallArticles sArticle::GetOne(model::Context& ctx, int64_t articleId) {
    return dao::MallArticles.Ctx(ctx)
        .Where(dao::MallArticles.Columns().ArticleId, articleId)
        .One<entity::MallArticles>();
}

std::optional<entity::MallArticlesSub> sArticle::Get(model::Context& ctx, int64_t articleId, int64_t viewId,
                                                     const std::string& locale) {
    const auto& cols = dao::MallArticles.Columns();
    std::optional<entity::MallArticles> base;
    try {
        base = dao::MallArticles.Ctx(ctx)
                   .Where(cols.ArticleId, articleId)
                   .Where(cols.Status, 1)
                   .First<entity::MallArticles>();
    } catch (const db::DbError&) {
        // A failed read is answered like a missing article. The view lookup and the overlay below
        // lie outside this try, so their errors do reach the caller.
        base.reset();
    }
    if (!base) return std::nullopt;
    // For shop 1 the language wins over the caller's view: with viewId 7 and a locale whose view
    // is 3, the overlay uses 3; without a view for the locale it stays 7.
    if (base->ShopId == kPlatformShop) {
        if (auto v = PlatformView(ctx, locale)) viewId = *v;
    }
    return Overlay(ctx, *base, viewId);
}

// Unlike Get, this finds articles of any status, applies no language rule for shop 1 and lets a
// failed base read reach the caller.
std::optional<entity::MallArticlesSub> sArticle::AdminGet(model::Context& ctx, int64_t articleId,
                                                          int64_t viewId) {
    auto base = dao::MallArticles.Ctx(ctx)
                    .Where(dao::MallArticles.Columns().ArticleId, articleId)
                    .First<entity::MallArticles>();
    if (!base) return std::nullopt;
    return Overlay(ctx, *base, viewId);
}

service::mall::ArticleList sArticle::List(model::Context& ctx, const service::mall::ArticleListInp& in) {
    const auto& cols = dao::MallArticles.Columns();
    auto q = dao::MallArticles.Ctx(ctx);
    if (!in.Title.empty()) q = q.WhereLike(cols.Title, in.Title);
    if (in.Type > 0) q = q.Where(cols.Type, in.Type);
    if (in.ShopId > 0) q = q.Where(cols.ShopId, in.ShopId);
    if (in.CatId > 0) q = q.Where(cols.CatId, in.CatId);
    // Status is optional rather than "above 0" like the filters before it, so that status 0 can be
    // searched for as well.
    if (in.Status) q = q.Where(cols.Status, *in.Status);
    service::mall::ArticleList out;
    std::vector<entity::MallArticles> rows;
    db::Wrapped([&] {
        // Counted before the page is cut, so the total covers every match and not just the rows
        // returned.
        out.TotalCount = q.Count();
        rows = q.OrderDesc(cols.Sort).Page(in.Page, in.Limit).All<entity::MallArticles>();
    });
    // Runs one per-view lookup per row, so a page of 20 articles costs 20 further queries.
    for (const auto& a : rows) out.List.push_back(Overlay(ctx, a, in.ViewId));
    return out;
}

std::vector<entity::MallArticlesSub> sArticle::GetAllArticle(model::Context& ctx, int64_t shopId, int64_t viewId,
                                                             const std::string& locale,
                                                             std::vector<entity::MallArticlesSub>* partial) {
    const auto& cols = dao::MallArticles.Columns();
    auto rows = db::Wrapped([&] {
        return dao::MallArticles.Ctx(ctx)
            .Where(cols.ShopId, shopId)
            .Where(cols.Status, 1)
            .OrderAsc(cols.Type)
            .All<entity::MallArticles>();
    });
    std::vector<entity::MallArticlesSub> out;
    std::optional<int64_t> platformView;
    try {
        for (const auto& a : rows) {
            int64_t v = viewId;
            if (a.ShopId == kPlatformShop) {
                // Once found, shop 1's view is kept for the remaining rows; while none is found,
                // the lookup repeats for each row and the caller's view is used.
                if (!platformView) platformView = PlatformView(ctx, locale);
                if (platformView) v = *platformView;
            }
            out.push_back(Overlay(ctx, a, v));
        }
    } catch (...) {
        // Hands over the articles finished before the failure, then lets the error go on. A
        // failure of the row query above happens outside this try and leaves `partial` untouched.
        if (partial) *partial = std::move(out);
        throw;
    }
    if (partial) *partial = out;
    return out;
}

void sArticle::Delete(model::Context& ctx, int64_t articleId) {
    GetOne(ctx, articleId);
    dao::MallArticles.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
        // Both deletes must go through `tx`, not `ctx`, to belong to the transaction.
        dao::MallArticles.DeleteArticlesFromArticleId(tx, articleId);
        dao::MallArticlesSub.DeleteArticlesSubFromArticleId(tx, articleId);
    });
}

std::optional<entity::MallArticlesSub> sArticleSub::GetOne(model::Context& ctx, int64_t articleId,
                                                           int64_t viewId) {
    const auto& cols = dao::MallArticlesSub.Columns();
    return db::Mapped([&] {
        return dao::MallArticlesSub.Ctx(ctx)
            .Where(cols.ArticleId, articleId)
            .Where(cols.ViewId, viewId)
            .First<entity::MallArticlesSub>();
    });
}

void sArticleSub::Add(model::Context& ctx, const entity::MallArticlesSub& row) {
    if (row.ArticleId <= 0) throw xerror::VIEW_ERROR;
    service::mall::Article().GetOne(ctx, row.ArticleId);
    auto view = service::mall::ShopView().GetOne(ctx, row.ViewId);
    // The view has to belong to the shop named in the row, otherwise a shop could write texts
    // under another shop's view.
    if (view.ShopId != row.ShopId) throw xerror::VIEW_ERROR;
    db::Mapped([&] { dao::MallArticlesSub.Ctx(ctx).Upsert(row); });
}

}  // namespace logic::mall
