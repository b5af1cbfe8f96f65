/*
 * Resolves which resource paths are reached from a role's menus or from the menus of a
 * sub-account's posts. Both methods build a query that yields menus, pass it to one helper that
 * adds the outer joins down to the resources, and fold the rows into a MenuReach. Paths are not
 * deduplicated: one reached through two menus or groups is listed twice.
 */
#include "app/dao/admin_role_menu.h"

#include "app/dao/admin_member.h"
#include "app/dao/admin_member_post.h"
#include "app/dao/admin_post_menu.h"
#include "app/dao/admin_submember.h"
#include "app/dao/sys_resource_group_apis.h"
#include "app/dao/sys_resources.h"

namespace dao {
namespace {

// From menus (column `menu` of the chain so far) down to the resource paths: one row per
// reached path, a NULL path for a menu that reaches none.
db::Model DownToPaths(const db::Model& menus, std::string_view menuColumn) {
    return menus.LeftJoin(AdminMenuPerms.Meta(), "pp", "pp.menu_id = " + std::string(menuColumn))
        .LeftJoin(SysResourceGroupApis.Meta(), "ga", "ga.res_group_id = pp.res_group_id")
        .LeftJoin(SysResources.Meta(), "r", "r.resource_id = ga.resource_id");
}

}  // namespace

MenuReach AdminRoleMenuDao::ReachOfRole(model::Context& ctx, int64_t roleId) const {
    db::Result rows =
        DownToPaths(Ctx(ctx).As("rm"), "rm.menu_id").Fields("r.path").Where("rm.role_id", roleId).Select();
    MenuReach out;
    // Rows are counted before NULL paths are dropped: a role with one menu that reaches nothing
    // gives one row, so hasMenus is true and paths stays empty.
    out.hasMenus = rows.Rows() > 0;
    for (size_t i = 0; i < rows.Rows(); ++i)
        if (!rows.At(i, 0).IsNull()) out.paths.push_back(rows.At(i, 0).text);
    return out;
}

MenuReach AdminMemberPostDao::ReachOfSubMember(model::Context& ctx, int64_t subMemberId,
                                               int64_t pmemberId) const {
    // The last join is outer so that a post's menu missing from the merchant's role still gives a
    // row, with a NULL rm.menu_id for the loop to test; an inner join would also lose these menus
    // for role 1, which is exempt from that test.
    db::Model chain =
        Ctx(ctx)
            .As("mp")
            .InnerJoin(AdminSubmember.Meta(), "s", "s.id = mp.member_id")
            .InnerJoin(AdminMember.Meta(), "m", "m.id = s.pmemberid")
            .InnerJoin(AdminPostMenu.Meta(), "pm", "pm.post_id = mp.post_id")
            .LeftJoin(AdminRoleMenu.Meta(), "rm", "rm.role_id = m.role AND rm.menu_id = pm.menu_id");
    db::Result rows = DownToPaths(chain, "pm.menu_id")
                          .Fields("m.role, rm.menu_id, r.path")
                          .Where("mp.member_type", kPostOfSubMember)
                          .Where("mp.member_id", subMemberId)
                          .Where("s.pmemberid", pmemberId)
                          .Select();
    MenuReach out;
    for (size_t i = 0; i < rows.Rows(); ++i) {
        const db::Cell& role = rows.At(i, 0);
        // The role may arrive as a signed or an unsigned cell, so the type decides which member is
        // compared with 1.
        bool administrator = role.type == db::Cell::Type::Int ? role.i == 1 : role.u == 1;
        // A post's menu counts only where the merchant holds it too.
        if (!administrator && rows.At(i, 1).IsNull()) continue;
        // Set only past the check above, so a sub-account whose post menus are all refused ends
        // with hasMenus false.
        out.hasMenus = true;
        if (!rows.At(i, 2).IsNull()) out.paths.push_back(rows.At(i, 2).text);
    }
    return out;
}

}  // namespace dao
