/*
 * Stores API resources and links them to console groups: a resource is found by its path and a
 * group by its title, which is the input's tags, so the path must already be stored, as Create
 * does, before CreateGroup can link it.
 */
#include "app/logic/sys/resources/resources.h"

#include <stdexcept>

#include "app/dao/sys_resource_group_apis.h"
#include "app/dao/sys_resource_groups.h"
#include "app/dao/sys_resources.h"
#include "xerror/plain.h"

namespace logic::sys {

void sResources::Create(model::Context& ctx, const service::sys::SysResourceInput& in) {
    if (in.Path.empty()) throw std::runtime_error("路径不能为空");
    // Uniqueness is checked on the path alone, so a second method on a stored path is refused as a
    // duplicate.
    if (!dao::SysResources.IsUniquePath(ctx, in.Path)) throw xerror::PlainError("路径已存在：%s", {in.Path});
    auto& c = dao::SysResources.columns;
    db::Wrapped([&] {
        dao::SysResources.Ctx(ctx).Insert(db::Data{{c.Path, in.Path},
                                                   {c.Method, in.Method},
                                                   {c.Cat, in.Cat},
                                                   {c.Title, in.Title},
                                                   {c.Tags, in.Tags}});
    });
}

void sResources::CreateGroup(model::Context& ctx, const service::sys::SysResourceInput& in) {
    if (in.Path.empty()) throw std::runtime_error("资源路径不能为空，否则无法创建资源组");
    if (in.Cat != "admin") throw std::runtime_error("只有cat=admin的才能创建资源组");
    int64_t resourceId = dao::SysResources.GetIdByPath(ctx, in.Path);
    if (resourceId == 0) throw xerror::PlainError("资源不存在：%s", {in.Path});
    // IsUniqueTitle yields a group id here, with 0 meaning that no group has this title yet.
    int64_t groupId = dao::SysResourceGroups.IsUniqueTitle(ctx, in.Tags);
    if (groupId == 0) {
        auto& c = dao::SysResourceGroups.columns;
        groupId = db::Wrapped([&] {
            return dao::SysResourceGroups.Ctx(ctx).InsertAndGetId(
                db::Data{{c.Title, in.Tags}, {c.Des, in.Tags}, {c.Cat, 0}});
        });
        dao::SysResourceGroupApis.GroupAddResource(ctx, groupId, resourceId);
        return;
    }
    // An existing group is given the resource before the error is thrown, so the exception does
    // not mean that the link was skipped.
    dao::SysResourceGroupApis.GroupAddResource(ctx, groupId, resourceId);
    throw xerror::PlainError("资源组已存在：%s", {in.Cat});
}

}  // namespace logic::sys
