/*
 * Builds the transport client for the caller's shop from the ShopId and AuthSerialNo of its stored
 * record, which is looked up again on each call.
 */
#include "app/controller/adminController/storeservice.h"

#include <exception>

#include "app/controller/adminController/base.h"
#include "app/service/admin/shop.h"
#include "app/service/transport/transport.h"
#include "xerror/xerror.h"

namespace adminController {

transport::Client ShopStoreClient(model::Context& ctx) {
    entity::MallShops shop;
    try {
        shop = service::admin::Shop().GetByShopId(ctx, GetShopId(ctx));
    } catch (const xerror::Error&) {
        // GetShopId runs inside the try too, so its xerror::Error ends here as well.
        xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
    }
    return transport::NewClient(shop.ShopId, shop.AuthSerialNo);
}

}  // namespace adminController
