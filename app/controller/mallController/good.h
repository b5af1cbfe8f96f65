// The storefront's goods pages of the request's shop, in its view and currency.
#pragma once

#include "app/form/mallForm/good.h"
#include "app/model/context.h"

namespace mallController {

struct good {
    // Goods on the shelf; an empty slug shows the title.
    mallForm::GoodListRes List(model::Context& ctx, const mallForm::GoodListReq& req);
    // A goods on the shelf of the request's shop; any other reads as missing (NO_GOODS_INFO).
    mallForm::GoodInfoRes Info(model::Context& ctx, const mallForm::GoodInfoReq& req);
    mallForm::GoodSameCatRes SameCat(model::Context& ctx, const mallForm::GoodSameCatReq& req);
};

}  // namespace mallController
