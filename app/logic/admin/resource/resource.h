// sResource: the console's administration of API resources and resource groups.
#pragma once

#include "app/service/admin/resource.h"

namespace logic::admin {

// Puts resources and their groups behind the IResource interface, working purely on ids, records
// and the model::Context handed in, since the class declares no fields. Resources enter a group by
// id, one at a time or as a list, and are read back per group. Groups and resources are also
// listed in pages by keyword, and a path can be turned into an int64_t result. The overrides have
// to keep the signatures of the interface, through which callers reach them.
class sResource : public service::admin::IResource {
public:
    void GroupAdd(model::Context& ctx, const entity::SysResourceGroups& group) override;
    void GroupAddResource(model::Context& ctx, int64_t resGroupId, int64_t resourceId) override;
    void GroupBatchAddResource(model::Context& ctx, int64_t resGroupId,
                               const std::vector<int64_t>& resourceIds) override;
    std::vector<entity::SysResources> GroupResourceList(model::Context& ctx, int64_t resGroupId) override;
    service::admin::ResourcePage<entity::SysResourceGroups> GroupList(model::Context& ctx,
                                                                      const std::string& keyword, int page,
                                                                      int limit) override;
    service::admin::ResourcePage<entity::SysResources> ResourceList(model::Context& ctx,
                                                                    const std::string& keyword, int page,
                                                                    int limit) override;
    std::vector<int64_t> GetAllResGroupId(model::Context& ctx) override;
    int64_t GetResourceGroupByPath(model::Context& ctx, const std::string& path) override;
};

}  // namespace logic::admin
