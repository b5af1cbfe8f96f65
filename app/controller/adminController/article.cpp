/*
 * Turns the console's article requests into rows and calls on the mall services, with the caller's
 * shop id in place of anything the client could send. Changes to an existing article pass
 * RequireOwn first, which loads the base article and compares its shop. Base texts and per-view
 * texts go to separate services, and saving a base article also queues its translation.
 */
#include "app/controller/adminController/article.h"

#include <exception>
#include <string>

#include "app/controller/adminController/base.h"
#include "app/service/admin/transtask.h"
#include "app/service/mall/article.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// The article of that id in the caller's shop; another shop's answers NO_PERMISSION_SHOP.
void RequireOwn(model::Context& ctx, int64_t articleId) {
    // Costs one extra read of the article. An exception from GetOne passes through unchanged, so
    // it replaces the permission error.
    if (service::mall::Article().GetOne(ctx, articleId).ShopId != GetShopId(ctx)) throw xerror::NO_PERMISSION_SHOP;
}

}  // namespace

adminForm::ArticleIdRes article::Add(model::Context& ctx, const adminForm::ArticleAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    // Id 0 means a new article, which has no owner to compare yet; a given id must belong to the
    // shop before its row is saved.
    if (req.article_id != 0) RequireOwn(ctx, req.article_id);
    entity::MallArticles row;
    row.ArticleId = req.article_id;
    row.ShopId = shopId;
    row.Type = req.type;
    row.CatId = req.cat_id;
    row.Title = req.title;
    row.Content = req.content;
    row.Status = req.status;
    row.Sort = req.sort;
    row.CreateTime = utility::DateTime::Now();
    row.Ai = req.ai;
    int64_t id = service::mall::Article().Add(ctx, row);
    // Queued with the saved id, after the save; a queue failure does not change the reply.
    try {
        service::admin::TransTask().JobAddArticle(ctx, shopId, static_cast<uint64_t>(id), "");
    } catch (const std::exception&) {
    }
    return {id};
}

adminForm::ArticleIdRes article::SubAdd(model::Context& ctx, const adminForm::ArticleSubAddReq& req) {
    // Checked before the shop lookup and the log line, so a request without a view leaves no trace
    // in either.
    if (req.view_id <= 0) throw xerror::VIEW_ERROR;
    int64_t shopId = GetShopId(ctx);
    utility::Info("article sub add: " + rec::ToJson(req).dump());
    if (req.article_id > 0) RequireOwn(ctx, req.article_id);
    entity::MallArticlesSub row;
    row.ArticleId = req.article_id;
    row.ShopId = shopId;
    row.ViewId = req.view_id;
    row.Type = req.type;
    row.Title = req.title;
    row.Content = req.content;
    row.Sort = req.sort;
    row.CreateTime = utility::DateTime::Now();
    row.Ai = req.ai;
    row.Status = 0;
    service::mall::ArticleSub().Add(ctx, row);
    // The reply carries the base article's id as it was sent, not an id from the per-view save.
    return {req.article_id};
}

std::optional<adminForm::ArticleInfo> article::Get(model::Context& ctx, const adminForm::ArticleGetReq& req) {
    auto a = service::mall::Article().AdminGet(ctx, req.article_id, req.view_id);
    if (!a) throw xerror::NO_DATA;
    // Compares the row already loaded instead of calling RequireOwn, which would read the article
    // again. The null check above has to come first, because this line dereferences the result.
    if (a->ShopId != GetShopId(ctx)) throw xerror::NO_PERMISSION_SHOP;
    return adminForm::ArticleInfo::From(*a);
}

adminForm::ArticleListRes article::List(model::Context& ctx, const adminForm::ArticleListReq& req) {
    utility::Info("文章列表初始入参：" + rec::ToJson(req).dump());
    service::mall::ArticleListInp in;
    in.Page = req.Page.page;
    in.Limit = req.Page.limit;
    in.ShopId = GetShopId(ctx);
    in.CatId = req.cat_id;
    in.ViewId = req.view_id;
    in.Title = req.title;
    in.Type = req.type;
    auto page = service::mall::Article().List(ctx, in);
    // Page and limit echo the request; the total is the service's count.
    return {std::move(page.List), {in.Page, in.Limit, page.TotalCount}};
}

void article::Delete(model::Context& ctx, const adminForm::ArticleDeleteReq& req) {
    RequireOwn(ctx, req.article_id);
    utility::Info("article delete: " + std::to_string(req.article_id));
    service::mall::Article().Delete(ctx, req.article_id);
}

}  // namespace adminController
