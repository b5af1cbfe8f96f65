/*
 * Counts the rows holding a type and value pair, minus the caller's own row, to tell whether the
 * pair is free.
 */
#include "app/dao/sys_dict_data.h"

namespace dao {

bool SysDictDataDao::IsUnique(model::Context& ctx, const std::string& type, const std::string& value,
                              int64_t id) const {
    auto q = Ctx(ctx).Where(columns.Type, type).Where(columns.Value, value);
    if (id > 0) q = q.WhereNot(columns.Id, id);
    return q.Count() == 0;
}

}  // namespace dao
