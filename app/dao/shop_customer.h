// The customers of a shop: members that exist and have a `mall_shop_member` row of the shop
// (black-listed or not). The console's customer features (tags, groups, remarks, ...) act only on
// these; every such test and list goes through here.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_members.h"
#include "db/error.h"

namespace dao {

// Whether the member is a customer of the shop; false for id 0 or shop 0.
bool IsShopCustomer(model::Context& ctx, int64_t shopId, int64_t memberId);
// The member ids of the shop's rows in the order the database returns them, each once.
std::vector<int64_t> ShopCustomerIds(model::Context& ctx, int64_t shopId);
// The rows (member_id, nick, email) of those of the members that are customers of the shop, in
// the order of `memberIds`.
std::vector<entity::MallMembers> ShopCustomers(model::Context& ctx, int64_t shopId,
                                               const std::vector<int64_t>& memberIds);

// The one ban check of the storefront: ACCOUNT_DISABLE_LOGIN (7008) when the member is banned
// on the whole platform, or in the shop (shop above 0). An id without a member row (a guest)
// passes; database failures are mapped. Every token issue and shop-scoped member action asks
// it, as a member token names no shop.
void CheckNotBanned(model::Context& ctx, int64_t memberId, int64_t shopId);
// The same for a ban in any of the shops (ids of 0 and below are left out), in one statement.
void CheckNotBanned(model::Context& ctx, int64_t memberId, const std::vector<int64_t>& shopIds);

// Runs a write of a pair that a unique key keeps single (a tag binding, a group membership): a
// duplicate key answers DATA_REPEAT, as the test before it does; any other failure is mapped.
template <class F>
decltype(auto) SinglePair(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const db::DbError& e) {
        if (e.Number() == 1062) throw xerror::DATA_REPEAT;
        throw *xerror::ormError::Handle(std::current_exception());
    }
}

}  // namespace dao
