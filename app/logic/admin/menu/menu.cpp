/*
 * Answers the permission lookups that link posts, roles, menus, resource groups and resources.
 * List lookups share AllOrNoData, so an empty result is an error there, while the single link
 * lookups return an empty optional. AllowedPaths instead takes the whole chain from the DAO layer
 * in one step, starting from a sub member's posts or from a role.
 */
#include "app/logic/admin/menu/menu.h"

#include "app/dao/admin_member_post.h"
#include "app/dao/admin_menu_perms.h"
#include "app/dao/admin_post_menu.h"
#include "app/dao/admin_role_menu.h"
#include "app/dao/sys_resource_group_apis.h"
#include "app/dao/sys_resources.h"
#include "db/error.h"

namespace logic::admin {
namespace {

// A list lookup: an empty result is NO_DATA, database failures are mapped.
template <class T>
std::vector<T> AllOrNoData(const db::Model& q) {
    // The emptiness test stays outside db::Mapped, so NO_DATA is thrown as it is and only the
    // query's own failures are mapped.
    auto rows = db::Mapped([&] { return q.All<T>(); });
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

}  // namespace

entity::AdminMemberPost sMenu::GetPostBySubMemberId(model::Context& ctx, int64_t subMemberId) {
    return db::Mapped([&] {
        return dao::AdminMemberPost.Ctx(ctx)
            .Where("member_type", dao::kPostOfSubMember)
            .Where("member_id", subMemberId)
            .OrderAsc("post_id")
            .One<entity::AdminMemberPost>();
    });
}

std::vector<entity::AdminPostMenu> sMenu::GetPostMenuByPostId(model::Context& ctx, int64_t postId) {
    return AllOrNoData<entity::AdminPostMenu>(dao::AdminPostMenu.Ctx(ctx).Where("post_id", postId));
}

std::vector<entity::AdminMenuPerms> sMenu::GetByMenuId(model::Context& ctx, int64_t menuId) {
    return AllOrNoData<entity::AdminMenuPerms>(dao::AdminMenuPerms.Ctx(ctx).Where("menu_id", menuId));
}

std::vector<entity::SysResourceGroupApis> sMenu::GetByGroupId(model::Context& ctx, int64_t resGroupId) {
    return AllOrNoData<entity::SysResourceGroupApis>(
        dao::SysResourceGroupApis.Ctx(ctx).Where("res_group_id", resGroupId));
}

std::vector<entity::SysResources> sMenu::GetByResourceId(model::Context& ctx, int64_t resourceId) {
    return AllOrNoData<entity::SysResources>(dao::SysResources.Ctx(ctx).Where("resource_id", resourceId));
}

std::map<int64_t, std::vector<int64_t>> sMenu::GetMenuPermsWithGroupBy(model::Context& ctx) {
    std::map<int64_t, std::vector<int64_t>> out;
    for (const auto& p : AllOrNoData<entity::AdminMenuPerms>(dao::AdminMenuPerms.Ctx(ctx)))
        out[p.ResGroupId].push_back(p.MenuId);
    return out;
}

std::optional<std::vector<std::string>> sMenu::AllowedPaths(model::Context& ctx, int64_t roleId,
                                                            int64_t subMemberId, int64_t pmemberId) {
    // A positive subMemberId decides alone, and roleId is then not looked at.
    dao::MenuReach reach = subMemberId > 0
                               ? dao::AdminMemberPost.ReachOfSubMember(ctx, subMemberId, pmemberId)
                               : dao::AdminRoleMenu.ReachOfRole(ctx, roleId);
    // No menus at all gives nullopt, while menus without any path give an empty list. Callers must
    // keep these two cases apart.
    if (!reach.hasMenus) return std::nullopt;
    return std::move(reach.paths);
}

std::vector<entity::AdminRoleMenu> sRolemenu::GetByRoleId(model::Context& ctx, int64_t roleId) {
    return AllOrNoData<entity::AdminRoleMenu>(dao::AdminRoleMenu.Ctx(ctx).Where("role_id", roleId));
}

std::optional<entity::AdminRoleMenu> sRolemenu::Get(model::Context& ctx, int64_t roleId, int64_t menuId) {
    // This query is not wrapped in db::Mapped, so a database failure reaches the caller unmapped.
    return dao::AdminRoleMenu.Ctx(ctx)
        .Where("role_id", roleId)
        .Where("menu_id", menuId)
        .First<entity::AdminRoleMenu>();
}

std::optional<entity::AdminPostMenu> sPostmenu::Get(model::Context& ctx, const std::vector<int64_t>& postIds,
                                                    int64_t menuId) {
    // Without posts there can be no grant, so the query and its empty IN list are avoided.
    if (postIds.empty()) return std::nullopt;
    return dao::AdminPostMenu.Ctx(ctx)
        .WhereIn("post_id", postIds)
        .Where("menu_id", menuId)
        .First<entity::AdminPostMenu>();
}

}  // namespace logic::admin
