/*
 * Writes and reads the links between resource groups and resources, the read joining each link to
 * its resource row.
 */
#include "app/dao/sys_resource_group_apis.h"

#include "app/dao/sys_resources.h"

namespace dao {

void SysResourceGroupApisDao::GroupAddResource(model::Context& ctx, int64_t resGroupId,
                                               int64_t resourceId) const {
    // The database itself skips a duplicate link, so no lookup is needed first.
    Ctx(ctx).InsertIgnore(db::Data{{columns.ResGroupId, resGroupId}, {columns.ResourceId, resourceId}});
}

std::vector<entity::SysResources> SysResourceGroupApisDao::GetResourceByGroupId(model::Context& ctx,
                                                                                int64_t resGroupId) const {
    // Both tables have a resource_id column, so names carry their table; a bare one would be
    // ambiguous in the join.
    return Ctx(ctx)
        .InnerJoin(SysResources.Meta(), "sys_resource_group_apis.resource_id = sys_resources.resource_id")
        .Fields("sys_resource_group_apis.res_group_id, sys_resource_group_apis.resource_id, sys_resources.*")
        .Where("sys_resource_group_apis.res_group_id", resGroupId)
        .All<entity::SysResources>();
}

}  // namespace dao
