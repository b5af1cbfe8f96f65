/*
 * Lists, adds and removes role-to-shop pairs, each with a single statement. Adding relies on an
 * ignoring insert instead of a lookup first, so concurrent calls for the same pair need no lock
 * here.
 */
#include "app/dao/admin_role_shop.h"

namespace dao {

std::vector<entity::AdminRoleShop> AdminRoleShopDao::List(model::Context& ctx, int64_t roleId) const {
    return Ctx(ctx).Where(Columns().RoleId, roleId).All<entity::AdminRoleShop>();
}

void AdminRoleShopDao::Add(model::Context& ctx, int64_t roleId, int64_t shopId) const {
    Ctx(ctx).InsertIgnore(db::Data{{Columns().RoleId, roleId}, {Columns().ShopId, shopId}});
}

void AdminRoleShopDao::Delete(model::Context& ctx, int64_t roleId, int64_t shopId) const {
    Ctx(ctx).Where(Columns().RoleId, roleId).Where(Columns().ShopId, shopId).Delete();
}

}  // namespace dao
