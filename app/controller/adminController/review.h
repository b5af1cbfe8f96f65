// The console's list of the reviews of the caller's shop.
#pragma once

#include "app/form/adminForm/review.h"
#include "app/model/context.h"

namespace adminController {

struct review {
    // Always the caller's current shop; the request's shop_id is not used.
    adminForm::ReviewListRes List(model::Context& ctx, const adminForm::ReviewListReq& req);
};

}  // namespace adminController
