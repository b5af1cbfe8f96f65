/*
 * Keeps the link between a member and a shop, including a ban that holds in that shop only. Most
 * queries start from Of, which selects the row of one member in one shop. The context arguments
 * are unused: queries are built on Model(), not on Ctx(ctx).
 */
#include "app/dao/mall_shop_member.h"

#include "app/dao/mall_shops.h"
#include "db/error.h"
#include "utility/datetime.h"

namespace dao {

db::Model MallShopMemberDao::Of(int64_t memberId, int64_t shopId) const {
    return Model().Where(columns.MemberId, memberId).Where(columns.ShopId, shopId);
}

// Updates an existing link only; a member without one gets no row. It also sets create_time to
// now, so after a ban or its lifting that column no longer tells when the link was inserted.
void MallShopMemberDao::SetBanned(int64_t memberId, int64_t shopId, int banned) const {
    db::Mapped([&] {
        Of(memberId, shopId)
            .Update(db::Data{{columns.IsBanned, banned}, {columns.CreateTime, utility::DateTime::Now()}});
    });
}

// Counts banned members too; IsShopBlackList tells them apart.
bool MallShopMemberDao::GetByMemberIdAndShopId(model::Context&, int64_t memberId, int64_t shopId) const {
    return db::Mapped([&] { return Of(memberId, shopId).Count() > 0; });
}

void MallShopMemberDao::Banned(model::Context&, int64_t memberId, int64_t shopId) const {
    SetBanned(memberId, shopId, 1);
}

void MallShopMemberDao::UnBanned(model::Context&, int64_t memberId, int64_t shopId) const {
    SetBanned(memberId, shopId, 0);
}

std::optional<std::vector<int64_t>> MallShopMemberDao::GetBanned(model::Context&, int64_t shopId,
                                                                 int64_t page, int64_t limit) const {
    return db::Mapped([&] {
        return db::NullIfEmpty(Model()
                                   .Where(columns.ShopId, shopId)
                                   .Where(columns.IsBanned, 1)
                                   .Page(page, limit)
                                   .Array<int64_t>(columns.MemberId));
    });
}

// False for a member who has no link to the shop, as well as for one not banned.
bool MallShopMemberDao::IsShopBlackList(model::Context&, int64_t memberId, int64_t shopId) const {
    return db::Mapped([&] { return Of(memberId, shopId).Where(columns.IsBanned, 1).Count() > 0; });
}

void MallShopMemberDao::Insert(int64_t memberId, int64_t shopId) const {
    db::Mapped([&] {
        Model().Insert(db::Data{{columns.MemberId, memberId},
                                {columns.ShopId, shopId},
                                {columns.IsBanned, 0},
                                {columns.CreateTime, utility::DateTime::Now()}});
    });
}

// Asks the shops table whether the shop exists; memberships play no part.
bool MallShopMemberDao::GetByShopID(int64_t shopId) const {
    return db::Mapped(
        [&] { return MallShops.Model().Where(MallShops.Columns().ShopId, shopId).Count() > 0; });
}

// Removes one member's link, not all of the shop's. The shop comes first here, the reverse of the
// other methods, and both are int64_t, so swapped arguments would still compile.
void MallShopMemberDao::DeleteByShopID(int64_t shopId, int64_t memberId) const {
    db::Mapped([&] { Of(memberId, shopId).Delete(); });
}

}  // namespace dao
