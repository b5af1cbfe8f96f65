/*
 * Checks department names and ownership, with the merchant account as an optional or a required
 * limit.
 */
#include "app/dao/admin_dept.h"

#include "app/dao/helpers.h"
#include "db/error.h"

namespace dao {

bool AdminDeptDao::IsUniqueName(model::Context& ctx, int64_t id, std::string_view name, int64_t owner) const {
    auto m = Ctx(ctx);
    // An owner of 0 or less adds no condition, so the name is compared across the departments of
    // every merchant.
    if (owner > 0) m = m.Where(Columns().MemberId, owner);
    return detail::IsUniqueValue(m, id, Columns().Name, name);
}

bool AdminDeptDao::IsOwnedBy(model::Context& ctx, int64_t id, int64_t owner) const {
    return db::Mapped(
        [&] { return Ctx(ctx).Where(Columns().Id, id).Where(Columns().MemberId, owner).Count() > 0; });
}

}  // namespace dao
