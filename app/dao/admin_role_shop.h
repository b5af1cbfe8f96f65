// The accessor of `admin_role_shop` (which shops a role covers) and its one instance. The generated part is
// app/dao/internal/admin_role_shop.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dao/internal/admin_role_shop.h"
#include "app/model/context.h"
#include "app/model/entity/admin_role_shop.h"

namespace dao {

// Database errors pass unchanged.
class AdminRoleShopDao : public internal::AdminRoleShopDao {
public:
    // The role's rows in the database's order (an empty list when there are none).
    std::vector<entity::AdminRoleShop> List(model::Context& ctx, int64_t roleId) const;
    // Adds the pair unless it exists (the table's unique key keeps one row).
    void Add(model::Context& ctx, int64_t roleId, int64_t shopId) const;
    // Removes the pair; removing an absent pair is no error.
    void Delete(model::Context& ctx, int64_t roleId, int64_t shopId) const;
};

extern AdminRoleShopDao AdminRoleShop;

}  // namespace dao
