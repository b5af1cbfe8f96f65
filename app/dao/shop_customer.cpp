/*
 * Decides who is a customer of a shop and who is banned, by combining member rows with shop-member
 * rows. IsShopCustomer and ShopCustomers share one subquery for the shop's member ids, so both
 * require a row in each table. The ban check builds a single query whose form depends on whether a
 * usable shop id was given.
 */
#include "app/dao/shop_customer.h"

#include <unordered_map>
#include <unordered_set>

#include "app/dao/mall_members.h"
#include "app/dao/mall_shop_member.h"
#include "db/error.h"

namespace dao {
namespace {

// The member ids of the shop's rows, as a subquery.
db::Model OfShop(model::Context& ctx, int64_t shopId) {
    // Only builds the query; it runs as part of the statement it is placed in.
    const auto& c = MallShopMember.Columns();
    return MallShopMember.Ctx(ctx).Fields(c.MemberId).Where(c.ShopId, shopId);
}

}  // namespace

// Counts in the member table, so an id that has a shop row but no member row yields false.
bool IsShopCustomer(model::Context& ctx, int64_t shopId, int64_t memberId) {
    if (shopId <= 0 || memberId <= 0) return false;
    const auto& c = MallMembers.Columns();
    return db::Mapped([&] {
        return MallMembers.Ctx(ctx)
                   .Where(c.MemberId, memberId)
                   .WhereIn(c.MemberId, OfShop(ctx, shopId))
                   .Count() > 0;
    });
}

void CheckNotBanned(model::Context& ctx, int64_t memberId, int64_t shopId) {
    // A shop id of 0 or below becomes an empty list, which leaves only the platform ban to test.
    CheckNotBanned(ctx, memberId, shopId > 0 ? std::vector<int64_t>{shopId} : std::vector<int64_t>{});
}

void CheckNotBanned(model::Context& ctx, int64_t memberId, const std::vector<int64_t>& shopIds) {
    const auto& m = MallMembers.Columns();
    const auto& s = MallShopMember.Columns();
    std::vector<int64_t> shops;
    for (int64_t id : shopIds)
        if (id > 0) shops.push_back(id);
    // One statement: the member's row when it is banned on the platform or in one of the shops.
    auto q = MallMembers.Ctx(ctx).Where(m.MemberId, memberId);
    if (shops.empty()) {
        q = q.Where(m.IsBanned, 1);
    } else {
        // Narrowed to this member as well as the shops, so the subquery yields either this one id
        // or nothing.
        auto bannedInShop = MallShopMember.Ctx(ctx)
                                .Fields(s.MemberId)
                                .Where(s.MemberId, memberId)
                                .WhereIn(s.ShopId, shops)
                                .Where(s.IsBanned, 1);
        q = q.WhereOr({q.Cond().Where(m.IsBanned, 1), q.Cond().WhereIn(m.MemberId, bannedInShop)});
    }
    // The throw stands outside db::Mapped, so the ban error reaches the caller as it is and only
    // failures of the count are mapped.
    if (db::Mapped([&] { return q.Count() > 0; })) throw xerror::ACCOUNT_DISABLE_LOGIN;
}

std::vector<int64_t> ShopCustomerIds(model::Context& ctx, int64_t shopId) {
    const auto& c = MallShopMember.Columns();
    // Reads the shop rows alone, so an id without a member row stays in this list, whereas
    // ShopCustomers would leave it out.
    std::vector<int64_t> all =
        db::Mapped([&] { return MallShopMember.Ctx(ctx).Where(c.ShopId, shopId).Array<int64_t>(c.MemberId); });
    std::vector<int64_t> out;
    // insert reports true only for an id not seen before, which keeps the first occurrence: 7, 3,
    // 7 becomes 7, 3.
    std::unordered_set<int64_t> seen;
    for (int64_t id : all)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

std::vector<entity::MallMembers> ShopCustomers(model::Context& ctx, int64_t shopId,
                                               const std::vector<int64_t>& memberIds) {
    if (memberIds.empty()) return {};
    const auto& c = MallMembers.Columns();
    std::vector<entity::MallMembers> rows = db::Mapped([&] {
        return MallMembers.Ctx(ctx)
            .Fields("member_id, nick, email")
            .WhereIn(c.MemberId, memberIds)
            .WhereIn(c.MemberId, OfShop(ctx, shopId))
            .All<entity::MallMembers>();
    });
    // Maps each member id to its position in `rows`, since the query sets no order of its own.
    std::unordered_map<int64_t, size_t> at;
    for (size_t i = 0; i < rows.size(); ++i) at.emplace(static_cast<int64_t>(rows[i].MemberId), i);
    std::vector<entity::MallMembers> out;
    out.reserve(rows.size());
    // Walking the request restores its order and skips ids without a row: for 5, 9, 2 with rows 2
    // and 5 the result is 5, 2. Rows are copied, not moved, because an id repeated in `memberIds`
    // reads the same row again.
    for (int64_t id : memberIds)
        if (auto it = at.find(id); it != at.end()) out.push_back(rows[it->second]);
    return out;
}

}  // namespace dao
