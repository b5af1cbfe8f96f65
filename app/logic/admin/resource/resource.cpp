/*
 * Keeps the platform's resources, the groups they are put in and the links between the two. Each
 * change first passes RequireAdministrator, before the database is touched. Links are added one at
 * a time or replaced as a whole set in a transaction, while the two keyword lists share one paging
 * helper. Database errors of the reads built here go through db::Wrapped or db::Mapped.
 */
#include "app/logic/admin/resource/resource.h"

#include "app/dao/sys_resource_group_apis.h"
#include "app/dao/sys_resource_groups.h"
#include "app/dao/sys_resources.h"
#include "app/logic/admin/guard.h"
#include "app/model/context.h"
#include "app/model/entity/sys_resource_group_apis.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Serves any table with a "title" column; T is the entity its rows are read into. An empty keyword
// adds no filter and lists everything.
template <class T>
service::admin::ResourcePage<T> TitlePage(const db::Model& table, const std::string& keyword, int page,
                                          int limit) {
    return db::Wrapped([&] {
        db::Model q = keyword.empty() ? table : table.WhereLike("title", keyword);
        service::admin::ResourcePage<T> out;
        // Counted before the page is cut, so total covers all matches and not just the rows
        // returned.
        out.total = q.Count();
        out.list = q.Page(page, limit).template All<T>();
        return out;
    });
}

}  // namespace

// Resources and groups are shared by the whole platform: only the administrator changes them.
void sResource::GroupAdd(model::Context& ctx, const entity::SysResourceGroups& group) {
    RequireAdministrator(ctx);
    auto& c = dao::SysResourceGroups.columns;
    db::Data data{{c.Title, group.Title}, {c.Des, group.Des}, {c.Cat, group.Cat}};
    // An id of 0 or less means a new group, a positive one the row to change. All three columns
    // are written, so a member left empty by the caller replaces the stored value.
    if (group.ResGroupId <= 0) {
        dao::SysResourceGroups.Ctx(ctx).Insert(data);
    } else {
        dao::SysResourceGroups.Ctx(ctx).Where(c.ResGroupId, group.ResGroupId).Update(data);
    }
}

void sResource::GroupAddResource(model::Context& ctx, int64_t resGroupId, int64_t resourceId) {
    RequireAdministrator(ctx);
    dao::SysResourceGroupApis.GroupAddResource(ctx, resGroupId, resourceId);
}

void sResource::GroupBatchAddResource(model::Context& ctx, int64_t resGroupId,
                                      const std::vector<int64_t>& resourceIds) {
    RequireAdministrator(ctx);
    auto& c = dao::SysResourceGroupApis.columns;
    // Replaces the group's links: with 1, 2 and 3 stored, the list 2, 4 leaves 2 and 4. Both
    // statements must use tctx to belong to the transaction, so that a failed insert also undoes
    // the delete.
    dao::SysResourceGroupApis.Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
        dao::SysResourceGroupApis.Ctx(tctx).Where(c.ResGroupId, resGroupId).Delete();
        // An empty list is a valid request that leaves the group without resources.
        if (resourceIds.empty()) return;
        std::vector<db::Data> rows;
        rows.reserve(resourceIds.size());
        for (int64_t id : resourceIds)
            rows.push_back(db::Data{{c.ResGroupId, resGroupId}, {c.ResourceId, id}});
        dao::SysResourceGroupApis.Ctx(tctx).InsertIgnore(rows);
    });
}

std::vector<entity::SysResources> sResource::GroupResourceList(model::Context& ctx, int64_t resGroupId) {
    return dao::SysResourceGroupApis.GetResourceByGroupId(ctx, resGroupId);
}

service::admin::ResourcePage<entity::SysResourceGroups> sResource::GroupList(model::Context& ctx,
                                                                             const std::string& keyword,
                                                                             int page, int limit) {
    return TitlePage<entity::SysResourceGroups>(dao::SysResourceGroups.Ctx(ctx), keyword, page, limit);
}

service::admin::ResourcePage<entity::SysResources> sResource::ResourceList(model::Context& ctx,
                                                                           const std::string& keyword,
                                                                           int page, int limit) {
    return TitlePage<entity::SysResources>(dao::SysResources.Ctx(ctx), keyword, page, limit);
}

std::vector<int64_t> sResource::GetAllResGroupId(model::Context& ctx) {
    auto ids = db::Mapped([&] { return dao::SysResourceGroups.Ctx(ctx).Array<int64_t>("res_group_id"); });
    // Tested outside Mapped, so NO_DATA is not taken for a database failure.
    if (ids.empty()) throw xerror::NO_DATA;
    return ids;
}

int64_t sResource::GetResourceGroupByPath(model::Context& ctx, const std::string& path) {
    return db::Mapped([&] {
        // The path is stored with the resource and the group id in the link table, hence the join.
        // Only the group id is fetched, so no other member of the entity may be relied on.
        return dao::SysResourceGroupApis.Ctx(ctx)
            .InnerJoin(dao::SysResources.Meta(),
                       "sys_resource_group_apis.resource_id = sys_resources.resource_id")
            .Where("sys_resources.path", path)
            .Fields("sys_resource_group_apis.res_group_id")
            .One<entity::SysResourceGroupApis>()
            .ResGroupId;
    });
}

}  // namespace logic::admin
