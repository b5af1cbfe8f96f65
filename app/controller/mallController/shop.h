// The storefront's list of the platform's own shops (account 1), public members only.
#pragma once

#include "app/form/mallForm/shop.h"
#include "app/model/context.h"

namespace mallController {

struct shop {
    mallForm::ShopListRes List(model::Context& ctx, const mallForm::ShopListReq& req);
};

}  // namespace mallController
