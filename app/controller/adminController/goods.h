// The console's goods, in the caller's shop: another shop's goods answers NO_PERMISSION_SHOP.
#pragma once

#include "app/form/adminForm/goods.h"
#include "app/model/context.h"

namespace adminController {

struct good {
    // Saves the goods, then queues its translation (a failure to queue is only logged).
    adminForm::GoodIdRes Add(model::Context& ctx, const adminForm::GoodAddReq& req);
    adminForm::GoodListRes List(model::Context& ctx, const adminForm::GoodListReq& req);
    adminForm::GoodInfoRes Info(model::Context& ctx, const adminForm::GoodInfoReq& req);
    void Delete(model::Context& ctx, const adminForm::GoodDeleteReq& req);
    adminForm::GoodIdRes SubAdd(model::Context& ctx, const adminForm::GoodSubAddReq& req);
    void OnShelves(model::Context& ctx, const adminForm::GoodOnShelvesReq& req);
    adminForm::GoodFilingAddRes FilingAdd(model::Context& ctx, const adminForm::GoodFilingAddReq& req);
    adminForm::GoodSkuSearchRes SkuSearch(model::Context& ctx, const adminForm::GoodSkuSearchReq& req);
    adminForm::GoodHsCodeSearchRes HsCodeSearch(model::Context& ctx,
                                                const adminForm::GoodHsCodeSearchReq& req);
    adminForm::GoodCustomsItemSearchRes CustomsItemSearch(model::Context& ctx,
                                                          const adminForm::GoodCustomsItemSearchReq& req);
};

}  // namespace adminController
