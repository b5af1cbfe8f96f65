/*
 * Rewrites and reads the links between a menu and its resource groups. The write deletes and then
 * inserts inside one transaction, so a failed insert also brings the deleted links back; the read
 * joins the links to the group rows.
 */
#include "app/dao/admin_menu_perms.h"

#include "app/dao/sys_resource_groups.h"
#include "db/error.h"

namespace dao {

void AdminMenuPermsDao::AddMenuResGroups(model::Context& ctx, int64_t menuId,
                                         const std::vector<entity::SysResourceGroups>& groups) const {
    const auto& c = Columns();
    db::Mapped([&] {
        Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
            Ctx(tctx).Where(c.MenuId, menuId).Delete();
            // Returning only after the delete is what lets an empty list clear the menu, and it
            // keeps an empty batch away from the insert.
            if (groups.empty()) return;
            std::vector<db::Data> rows;  // created_at is stamped by the insert
            rows.reserve(groups.size());
            for (const auto& g : groups) rows.push_back(db::Data{{c.MenuId, menuId}, {c.ResGroupId, g.ResGroupId}});
            Ctx(tctx).Insert(rows);
        });
    });
}

std::vector<entity::SysResourceGroups> AdminMenuPermsDao::GetResourceGroupsByMenuId(model::Context& ctx,
                                                                                    int64_t menuId) const {
    // The inner join leaves out a link whose group row does not exist.
    return Ctx(ctx)
        .InnerJoin(SysResourceGroups.Meta(), "admin_menu_perms.res_group_id = sys_resource_groups.res_group_id")
        .Fields("sys_resource_groups.*")
        .Where("admin_menu_perms.menu_id", menuId)
        .All<entity::SysResourceGroups>();
}

}  // namespace dao
