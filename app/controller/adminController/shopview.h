// The console's shop views, in the caller's shop.
#pragma once

#include "app/form/adminForm/shopview.h"
#include "app/model/context.h"

namespace adminController {

struct shopView {
    adminForm::ShopViewAddRes Add(model::Context& ctx, const adminForm::ShopViewAddReq& req);
    // A view of the shop; another shop's or an unknown id: NO_PERMISSION_SHOP.
    adminForm::ShopViewInfoRes Info(model::Context& ctx, const adminForm::ShopViewInfoReq& req);
    // One page (highest ids), shown by ascending id with the default view as 0.
    adminForm::ShopViewListRes List(model::Context& ctx, const adminForm::ShopViewListReq& req);
    void OpenAutoTrans(model::Context& ctx, const adminForm::ShopViewOpenAutoTransReq& req);
    void CloseAutoTrans(model::Context& ctx, const adminForm::ShopViewCloseAutoTransReq& req);
};

}  // namespace adminController
