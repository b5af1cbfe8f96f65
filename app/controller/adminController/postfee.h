// The console's freight templates and carry modes (/admin/postfee/...), in the caller's shop.
#pragma once

#include "app/form/adminForm/postfee.h"
#include "app/model/context.h"

namespace adminController {

struct postfee {
    adminForm::PostfeeListRes List(model::Context& ctx, const adminForm::PostfeeListReq& req);
    adminForm::PostfeeAddRes Add(model::Context& ctx, const adminForm::PostfeeAddReq& req);
    adminForm::PostfeeModeAddRes ModeAdd(model::Context& ctx, const adminForm::PostfeeModeAddReq& req);
    adminForm::PostfeeModeListRes ModeList(model::Context& ctx, const adminForm::PostfeeModeListReq& req);
};

}  // namespace adminController
