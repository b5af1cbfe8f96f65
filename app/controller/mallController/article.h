// The storefront's articles: published ones of the request's shop, and platform articles.
#pragma once

#include <optional>

#include "app/form/mallForm/article.h"
#include "app/model/context.h"

namespace mallController {

struct article {
    // The article when it is published and of shop 0, 1 or the request's shop; else no data.
    std::optional<adminForm::ArticleInfo> Get(model::Context& ctx, const mallForm::ArticleGetReq& req);
    mallForm::ArticleListRes List(model::Context& ctx, const mallForm::ArticleListReq& req);
    adminForm::ArticleListRes NewList(model::Context& ctx, const mallForm::ArticleNewListReq& req);
};

struct articleCat {
    // The request's shop's categories in its view.
    adminForm::ArticleCatListRes List(model::Context& ctx, const mallForm::ArticleCatListReq& req);
};

}  // namespace mallController
