/*
 * Hands the console's calls on API resources and their groups to the admin resource service, one
 * service call per handler. The adding handlers return nothing, so a failure can reach the caller
 * only as an exception from the service. The paged handlers take the rows and the total from the
 * service and put the requested page and limit beside them.
 */
#include "app/controller/adminController/resource.h"

#include "app/service/admin/resource.h"

namespace adminController {

void resource::GroupAdd(model::Context& ctx, const adminForm::ResourceGroupAddReq& req) {
    // Only these four fields come from the request; any other field of the row keeps the entity's
    // default.
    entity::SysResourceGroups group;
    group.ResGroupId = req.ResGroupId;
    group.Title = req.Title;
    group.Des = req.Des;
    group.Cat = req.Cat;
    service::admin::Resource().GroupAdd(ctx, group);
}

void resource::GroupAddResource(model::Context& ctx, const adminForm::ResourceGroupAddResourceReq& req) {
    service::admin::Resource().GroupAddResource(ctx, req.ResGroupId, req.ResourceId);
}

void resource::GroupBatchAddResource(model::Context& ctx,
                                     const adminForm::ResourceGroupBatchAddResourceReq& req) {
    service::admin::Resource().GroupBatchAddResource(ctx, req.ResGroupId, req.ResourceIds);
}

adminForm::ResourceGroupListRes resource::GroupList(model::Context& ctx,
                                                    const adminForm::ResourceGroupListReq& req) {
    auto page = service::admin::Resource().GroupList(ctx, req.W, req.Page.page, req.Page.limit);
    adminForm::ResourceGroupListRes res;
    // Page and limit are echoed from the request: page 2 with limit 10 over 25 groups answers {2,
    // 10, 25}.
    res.Page = {req.Page.page, req.Page.limit, page.total};
    res.List = std::move(page.list);
    return res;
}

adminForm::ResourceGroupResourceListRes resource::GroupResourceList(
    model::Context& ctx, const adminForm::ResourceGroupResourceListReq& req) {
    auto list = service::admin::Resource().GroupResourceList(ctx, req.ResGroupId);
    // A group without resources answers as no value, not as an empty list.
    if (list.empty()) return std::nullopt;
    return list;
}

adminForm::ResourceListRes resource::List(model::Context& ctx, const adminForm::ResourceListReq& req) {
    auto page = service::admin::Resource().ResourceList(ctx, req.W, req.Page.page, req.Page.limit);
    adminForm::ResourceListRes res;
    res.Page = {req.Page.page, req.Page.limit, page.total};
    res.List = std::move(page.list);
    return res;
}

}  // namespace adminController
