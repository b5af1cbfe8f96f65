// The storefront reviews: writing one (member token required) and the list (login-free; a
// request with a valid member token lists that member's reviews only).
#pragma once

#include "app/form/mallForm/review.h"
#include "app/model/context.h"

namespace mallController {

struct review {
    // NO_SKU_INFO (3603) for an unknown SKU; ACCOUNT_DISABLE_LOGIN (7008) for a member banned
    // on the platform or in the SKU's shop.
    mallForm::ReviewAddRes Add(model::Context& ctx, const mallForm::ReviewAddReq& req);
    mallForm::ReviewListRes List(model::Context& ctx, const mallForm::ReviewListReq& req);
};

}  // namespace mallController
