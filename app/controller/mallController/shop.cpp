/*
 * Reads the shops of one fixed account and copies selected fields of each into the reply.
 */
#include "app/controller/mallController/shop.h"

#include "app/dao/mall_shops.h"
#include "db/error.h"

namespace mallController {

// The platform operator's own account.
constexpr int64_t kPlatformAccount = 1;

mallForm::ShopListRes shop::List(model::Context& ctx, const mallForm::ShopListReq&) {
    mallForm::ShopListRes res;
    // The braces fill the reply element by position, so their order must follow its declaration.
    for (const auto& s : db::Mapped([&] { return dao::MallShops.List(ctx, kPlatformAccount); }))
        res.shops.push_back({s.ShopId, s.UserId, s.Title, s.Logo, s.Address, s.ShippingPolicy, s.CurrencySetter,
                             s.CreateTime, s.UpdateTime});
    return res;
}

}  // namespace mallController
