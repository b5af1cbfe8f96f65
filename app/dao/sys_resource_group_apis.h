// The accessor of `sys_resource_group_apis` (which API resources a resource group contains) and its one
// instance. The generated part is app/dao/internal/sys_resource_group_apis.h; the hand-written queries of
// this table go here.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dao/internal/sys_resource_group_apis.h"
#include "app/model/context.h"
#include "app/model/entity/sys_resources.h"

namespace dao {

class SysResourceGroupApisDao : public internal::SysResourceGroupApisDao {
public:
    // Links the resource to the group; an existing link changes nothing and is no error.
    // Database failures pass unchanged.
    void GroupAddResource(model::Context& ctx, int64_t resGroupId, int64_t resourceId) const;
    // The resources linked to the group (links to missing resources yield nothing).
    std::vector<entity::SysResources> GetResourceByGroupId(model::Context& ctx, int64_t resGroupId) const;
};

extern SysResourceGroupApisDao SysResourceGroupApis;

}  // namespace dao
