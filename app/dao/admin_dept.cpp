#include "app/dao/admin_dept.h"

#include "app/dao/helpers.h"

namespace dao {

bool AdminDeptDao::IsUniqueName(model::Context& ctx, int64_t id, std::string_view name, int64_t owner) const {
    auto m = Ctx(ctx);
    if (owner > 0) m = m.Where(Columns().MemberId, owner);
    return detail::IsUniqueValue(m, id, Columns().Name, name);
}

}  // namespace dao
