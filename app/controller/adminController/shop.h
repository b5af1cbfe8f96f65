// The console's shops: the caller's list, creating and renaming, the caller's shop with its
// settings, and the shops bound to the caller's staff sub-accounts.
#pragma once

#include "app/form/adminForm/shop.h"
#include "app/model/context.h"

namespace adminController {

struct shop {
    // The caller's shops, newest first: a merchant's own, a sub-account's bound ones (its
    // merchant's when none is bound).
    adminForm::ShopListRes List(model::Context& ctx, const adminForm::ShopListReq& req);
    // Replaces the bindings of one of the caller's sub-accounts with some of the caller's
    // shops; anything else NO_PERMISSION_SHOP, nothing changed.
    void UpdateBind(model::Context& ctx, const adminForm::ShopUpdateBindReq& req);
    adminForm::ShopGetBindRes GetBindShop(model::Context& ctx, const adminForm::ShopGetBindReq& req);
    // The caller's shop (the request's shop_id plays no part).
    adminForm::ShopInfoRes GetInfo(model::Context& ctx, const adminForm::ShopGetInfoReq& req);
    adminForm::ShopInfoRes Info(model::Context& ctx, const adminForm::ShopInfoReq& req);
    // shop_id 0 or below creates a shop of the caller's; above 0 renames one of its shops.
    adminForm::ShopAddRes Add(model::Context& ctx, const adminForm::ShopAddReq& req);
};

}  // namespace adminController
