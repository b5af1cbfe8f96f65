// The logged-in member's cart: SKUs with quantities, shown in the request's currency.
#pragma once

#include <vector>

#include "app/form/common.h"
#include "app/form/mallForm/cart.h"
#include "app/model/context.h"

namespace mallController {

struct cart {
    // NO_SKU_INFO, NO_GOODS_INFO, NOT_FOR_SALE_ITEMS (a gift), GOODS_OUT_OF_STOCK (stock below
    // num; off-shelf goods pass); the title and properties in the request's view.
    form::DoneSuccessRes Add(model::Context& ctx, const mallForm::CartAddReq& req);
    // The rows whose SKU and goods still exist, priced at the rate of each row's shop; the
    // currency errors of the request, NO_DATA for an empty cart, CURRENCY_SETTER_WRONG.
    std::vector<mallForm::CartDetail> Get(model::Context& ctx, const mallForm::CartGetReq& req);
    mallForm::CartNumRes Num(model::Context& ctx, const mallForm::CartNumReq& req);
    form::DoneSuccessRes Update(model::Context& ctx, const mallForm::CartUpdateReq& req);
    form::DoneSuccessRes Remove(model::Context& ctx, const mallForm::CartRemoveReq& req);
    form::DoneSuccessRes Clear(model::Context& ctx, const mallForm::CartClearReq& req);
};

}  // namespace mallController
