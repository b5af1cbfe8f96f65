// The console's articles, in the caller's shop; another shop's article: NO_PERMISSION_SHOP.
#pragma once

#include <optional>

#include "app/form/adminForm/article.h"
#include "app/model/context.h"

namespace adminController {

struct article {
    // Saves the base article; a saved article is queued for translation.
    adminForm::ArticleIdRes Add(model::Context& ctx, const adminForm::ArticleAddReq& req);
    adminForm::ArticleIdRes SubAdd(model::Context& ctx, const adminForm::ArticleSubAddReq& req);
    std::optional<adminForm::ArticleInfo> Get(model::Context& ctx, const adminForm::ArticleGetReq& req);
    adminForm::ArticleListRes List(model::Context& ctx, const adminForm::ArticleListReq& req);
    void Delete(model::Context& ctx, const adminForm::ArticleDeleteReq& req);
};

}  // namespace adminController
