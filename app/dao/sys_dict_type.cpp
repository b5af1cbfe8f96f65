/*
 * Counts the rows holding a type key, minus the caller's own row.
 */
#include "app/dao/sys_dict_type.h"

namespace dao {

bool SysDictTypeDao::IsUnique(model::Context& ctx, const std::string& type, int64_t id) const {
    auto q = Ctx(ctx).Where(columns.Type, type);
    if (id > 0) q = q.WhereNot(columns.Id, id);
    return q.Count() == 0;
}

}  // namespace dao
