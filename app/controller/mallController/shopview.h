// The storefront's shop views.
#pragma once

#include "app/form/mallForm/shopview.h"
#include "app/model/context.h"

namespace mallController {

struct shopView {
    // Every view of the request's shop by id, real ids; the default view has "is_default" 1.
    mallForm::ShopViewRes List(model::Context& ctx, const mallForm::ShopViewReq& req);
};

}  // namespace mallController
