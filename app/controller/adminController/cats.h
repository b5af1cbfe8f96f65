// The console's shop categories, in the caller's shop.
#pragma once

#include "app/form/adminForm/cats.h"
#include "app/model/context.h"

namespace adminController {

struct cat {
    adminForm::CatIdRes Add(model::Context& ctx, const adminForm::CatAddReq& req);
    adminForm::CatListRes List(model::Context& ctx, const adminForm::CatListReq& req);
    // Another shop's category: NO_PERMISSION.
    adminForm::CatInfoRes Info(model::Context& ctx, const adminForm::CatInfoReq& req);
    void Delete(model::Context& ctx, const adminForm::CatDeleteReq& req);
    // The shop's top-level categories.
    adminForm::CatParentListRes ParentList(model::Context& ctx, const adminForm::CatParentListReq& req);
    adminForm::CatIdRes SubAdd(model::Context& ctx, const adminForm::CatSubAddReq& req);
};

}  // namespace adminController
