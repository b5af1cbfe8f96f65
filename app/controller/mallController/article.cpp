/*
 * Serves articles and their categories in the shop, view and locale selected by the request's
 * cookies. An unknown shop ends the request before anything is read. The lists hand the shop to
 * the service, while a single article is fetched by its id and has its shop checked here.
 */
#include "app/controller/mallController/article.h"

#include <string>

#include "app/controller/mallController/base.h"
#include "app/service/mall/article.h"
#include "app/service/mall/articlecats.h"

namespace mallController {

std::optional<adminForm::ArticleInfo> article::Get(model::Context& ctx, const mallForm::ArticleGetReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto a = service::mall::Article().Get(ctx, req.article_id, GetViewId(ctx), GetLocale(ctx));
    // The service is not told the shop, so another shop's article is turned into no data here. For
    // a request of shop 7, articles of shops 0, 1 and 7 pass and one of shop 5 does not.
    if (!a || (a->ShopId != 0 && a->ShopId != 1 && a->ShopId != shopId)) return std::nullopt;
    return adminForm::ArticleInfo::From(*a);
}

mallForm::ArticleListRes article::List(model::Context& ctx, const mallForm::ArticleListReq&) {
    int64_t shopId = GetShopId(ctx);
    mallForm::ArticleListRes res;
    // Groups the articles under their type number as text, such as "2". A type without articles
    // gets no key, and each group keeps the service's order.
    for (auto& a : service::mall::Article().GetAllArticle(ctx, shopId, GetViewId(ctx), GetLocale(ctx), nullptr))
        res.list[std::to_string(a.Type)].push_back(std::move(a));
    return res;
}

adminForm::ArticleListRes article::NewList(model::Context& ctx, const mallForm::ArticleNewListReq& req) {
    service::mall::ArticleListInp in;
    in.Page = req.Page.page;
    in.Limit = req.Page.limit;
    in.ShopId = GetShopId(ctx);
    in.ViewId = GetViewId(ctx);
    in.CatId = req.cat_id;
    in.Title = req.title;
    in.Type = req.type;
    in.Status = 1;  // drafts are never served
    auto page = service::mall::Article().List(ctx, in);
    return {std::move(page.List), {in.Page, in.Limit, page.TotalCount}};
}

adminForm::ArticleCatListRes articleCat::List(model::Context& ctx, const mallForm::ArticleCatListReq& req) {
    // The initializer is positional and must follow the field order of ArticleCatListInp. View and
    // shop are both plain ids, so the compiler would hardly notice them swapped.
    service::mall::ArticleCatListInp in{req.name, req.Page.page, req.Page.limit, GetViewId(ctx), GetShopId(ctx)};
    auto page = service::mall::ArticleCats().List(ctx, in);
    return {std::move(page.List), {in.Page, in.Limit, page.TotalCount}};
}

}  // namespace mallController
