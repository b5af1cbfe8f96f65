/*
 * Looks up a group id by title, turning an absent row into 0 and database failures into the
 * wrapped error.
 */
#include "app/dao/sys_resource_groups.h"

namespace dao {

int64_t SysResourceGroupsDao::IsUniqueTitle(model::Context& ctx, std::string_view title) const {
    return db::Wrapped([&] {
        return Ctx(ctx)
            .Where(columns.Title, std::string(title))
            .Value<int64_t>(columns.ResGroupId)
            .value_or(0);
    });
}

}  // namespace dao
