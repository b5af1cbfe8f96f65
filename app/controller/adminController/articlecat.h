// The console's article categories, in the caller's shop; another shop's: NO_PERMISSION.
#pragma once

#include "app/form/adminForm/articlecat.h"
#include "app/model/context.h"

namespace adminController {

struct articleCat {
    // Saves a category; a saved one queues the shop's category translation.
    adminForm::ArticleCatIdRes Add(model::Context& ctx, const adminForm::ArticleCatAddReq& req);
    adminForm::ArticleCatListRes List(model::Context& ctx, const adminForm::ArticleCatListReq& req);
    adminForm::ArticleCatInfoRes Info(model::Context& ctx, const adminForm::ArticleCatInfoReq& req);
    adminForm::ArticleCatIdRes SubAdd(model::Context& ctx, const adminForm::ArticleCatSubAddReq& req);
};

}  // namespace adminController
