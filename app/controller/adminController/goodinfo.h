// Standard categories and their parameters (written by the administrator only, read by every
// merchant), and the removal of one parameter value of the caller's goods.
#pragma once

#include "app/form/adminForm/goodinfo.h"
#include "app/model/context.h"

namespace adminController {

struct standardCat {
    adminForm::StandardCatRes List(model::Context& ctx, const adminForm::StandardCatReq& req);
};

struct goodInfo {
    // NO_PERMISSION for anyone but the administrator.
    adminForm::GoodInfoIdRes Add(model::Context& ctx, const adminForm::GoodInfoAddReq& req);
    adminForm::GoodInfoListRes List(model::Context& ctx, const adminForm::GoodInfoListReq& req);
    // NO_PERMISSION for anyone but the administrator.
    void DeleteOne(model::Context& ctx, const adminForm::GoodInfoDeleteReq& req);
    // Another shop's goods: NO_PERMISSION_SHOP.
    void ValueDeleteOne(model::Context& ctx, const adminForm::GoodInfoValueDeleteReq& req);
};

}  // namespace adminController
