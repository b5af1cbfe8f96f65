#include "app/logic/admin/shop/shop.h"

#include "app/dao/mall_shops.h"
#include "db/error.h"

namespace logic::admin {

entity::MallShops sShop::Get(model::Context& ctx, int64_t accountId) {
    return db::Mapped([&] {
        return dao::MallShops.Ctx(ctx)
            .Where(dao::MallShops.Columns().UserId, accountId)
            .One<entity::MallShops>();
    });
}

}  // namespace logic::admin
