/*
 * Looks up resource ids by path, to test whether a path is free or to return its id.
 */
#include "app/dao/sys_resources.h"

namespace dao {

bool SysResourcesDao::IsUniquePath(model::Context& ctx, std::string_view path) const {
    // Tests for the absence of a value, so even a row with id 0 would count as taken.
    return db::Wrapped(
        [&] { return !Ctx(ctx).Where(columns.Path, std::string(path)).Value<int64_t>(columns.ResourceId); });
}

int64_t SysResourcesDao::GetIdByPath(model::Context& ctx, std::string_view path) const {
    return db::Wrapped([&] {
        return Ctx(ctx).Where(columns.Path, std::string(path)).Value<int64_t>(columns.ResourceId).value_or(0);
    });
}

}  // namespace dao
