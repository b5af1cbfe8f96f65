// IResource: the console's administration of API resources and resource groups. Every
// change is platform-wide, so only the administrator (role 1) may make it; others get 1102.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/sys_resource_groups.h"
#include "app/model/entity/sys_resources.h"

namespace service::admin {

template <class T>
struct ResourcePage {
    std::vector<T> list;
    int64_t total = 0;
};

class IResource {
public:
    virtual ~IResource() = default;
    // Creates the group when its id is 0 or less, else rewrites title, des and cat of that group.
    virtual void GroupAdd(model::Context& ctx, const entity::SysResourceGroups& group) = 0;
    virtual void GroupAddResource(model::Context& ctx, int64_t resGroupId, int64_t resourceId) = 0;
    // Replaces the group's resources with the list (an empty list empties the group).
    virtual void GroupBatchAddResource(model::Context& ctx, int64_t resGroupId,
                                       const std::vector<int64_t>& resourceIds) = 0;
    virtual std::vector<entity::SysResources> GroupResourceList(model::Context& ctx, int64_t resGroupId) = 0;
    virtual ResourcePage<entity::SysResourceGroups> GroupList(model::Context& ctx, const std::string& keyword,
                                                              int page, int limit) = 0;
    virtual ResourcePage<entity::SysResources> ResourceList(model::Context& ctx, const std::string& keyword,
                                                            int page, int limit) = 0;
    // Every group id; NO_DATA when there is none.
    virtual std::vector<int64_t> GetAllResGroupId(model::Context& ctx) = 0;
    // The group of the first link of the resource with that path; NO_DATA when none.
    virtual int64_t GetResourceGroupByPath(model::Context& ctx, const std::string& path) = 0;
};

IResource& Resource();
void RegisterResource(std::shared_ptr<IResource> impl);

}  // namespace service::admin
