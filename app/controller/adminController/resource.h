// Console API resources and resource groups.
#pragma once

#include "app/form/adminForm/resource.h"
#include "app/model/context.h"

namespace adminController {

// Stateless handlers that fill resource groups and list both groups and resources. The adding
// methods report success by returning, while the listing methods build a reply. GroupResourceList
// is not paged, and its reply carries no value when the group holds no resources.
struct resource {
    void GroupAdd(model::Context& ctx, const adminForm::ResourceGroupAddReq& req);
    void GroupAddResource(model::Context& ctx, const adminForm::ResourceGroupAddResourceReq& req);
    void GroupBatchAddResource(model::Context& ctx, const adminForm::ResourceGroupBatchAddResourceReq& req);
    adminForm::ResourceGroupListRes GroupList(model::Context& ctx,
                                              const adminForm::ResourceGroupListReq& req);
    adminForm::ResourceGroupResourceListRes GroupResourceList(
        model::Context& ctx, const adminForm::ResourceGroupResourceListReq& req);
    adminForm::ResourceListRes List(model::Context& ctx, const adminForm::ResourceListReq& req);
};

}  // namespace adminController
