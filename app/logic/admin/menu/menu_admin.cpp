// The menu administration, the trees of the role and post editors and the dynamic routes.
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "app/com/comcontext.h"
#include "app/dao/admin_member.h"
#include "app/dao/admin_menu.h"
#include "app/dao/admin_menu_perms.h"
#include "app/dao/admin_post.h"
#include "app/dao/admin_post_menu.h"
#include "app/dao/admin_role_menu.h"
#include "app/logic/admin/guard.h"
#include "app/logic/admin/menu/menu.h"
#include "app/service/admin/role.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The menu ids of link rows read by `q` (a read of admin_role_menu or admin_post_menu), in row
// order; a failed read is SCAN_ERROR.
std::vector<int64_t> MenuIdsOf(const db::Model& q) {
    try {
        return q.Array<int64_t>("menu_id");
    } catch (const db::DbError&) {
        throw xerror::SCAN_ERROR;
    }
}

// The menus granted to the role (to every role when roleId <= 0).
std::vector<int64_t> RoleMenuIds(model::Context& ctx, int64_t roleId) {
    db::Model q = dao::AdminRoleMenu.Ctx(ctx);
    // Without the filter the rows of all roles are read, and a menu granted to two roles then
    // appears twice, as nothing here removes duplicates.
    if (roleId > 0) q = q.Where(dao::AdminRoleMenu.Columns().RoleId, roleId);
    return MenuIdsOf(q);
}

// The role's key, empty when the role cannot be read.
std::string RoleKey(model::Context& ctx, int64_t roleId) {
    // A failed read gives the same empty key as a missing role. Callers compare the key with
    // "admin", so in both cases the role is handled as an ordinary one.
    try {
        auto role = service::admin::Role().Get(ctx, roleId);
        return role ? role->Key : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Empty, "0", "no", "off" and "false" count as no in any letter case; everything else counts as
// yes. "Off" gives false, and "2" gives true. Spaces are not trimmed.
bool IsYes(std::string_view flag) {
    std::string lower(flag);
    // The unsigned char parameter matters: std::tolower is undefined for negative char values,
    // which bytes of non-ASCII text can have.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return !(lower.empty() || lower == "0" || lower == "no" || lower == "off" || lower == "false");
}

model::RoleDynamicBase RouteOf(const entity::AdminMenu& m) {
    model::RoleDynamicBase r;
    r.Id = m.Id;
    r.Pid = m.Pid;
    r.Name = m.Name;
    r.Code = m.Code;
    r.Path = m.Path;
    r.Hidden = m.IsVisible == "1";
    // Type "M" marks a directory: it gets the fixed layout component and no redirect, while other
    // types keep the component stored with the menu.
    bool directory = m.Type == "M";
    r.Redirect = directory ? "noRedirect" : "";
    r.Component = directory ? "Layout" : m.Component;
    r.AlwaysShow = true;
    r.IsFrame = m.IsFrame;
    r.Meta.Title = m.Name;
    r.Meta.Icon = m.Icon;
    r.Meta.NoCache = IsYes(m.IsCache);
    r.Meta.Remark = m.Remark;
    return r;
}

}  // namespace

model::MenuRoleListModel sMenu::RoleList(model::Context& ctx, int64_t roleId) {
    model::MenuRoleListModel out;
    // The checked ids and the tree are read separately: the tree shows every menu from the root,
    // and the ids say which are ticked.
    out.CheckedKeys = RoleMenuIds(ctx, roleId);
    out.Menus = dao::AdminMenu.GenLabelTreeList(ctx, 0);
    return out;
}

model::MenuRoleListModel sMenu::SubRoleList(model::Context& ctx, int64_t memberId, int64_t postId) {
    // Posts belong to merchant accounts: anyone but the administrator sees its own account's.
    bool administrator = IsAdministrator(ctx);
    // The caller's memberId is replaced, not compared, so someone else's id has no effect for an
    // ordinary user.
    if (!administrator) memberId = comContext::GetUserId(ctx);

    model::MenuRoleListModel out;
    db::Model posts = dao::AdminPostMenu.Ctx(ctx);
    if (postId > 0) posts = posts.Where(dao::AdminPostMenu.Columns().PostId, postId);
    // This adds to the postId condition above. If an ordinary user asks for a post of another
    // account, both conditions cannot hold and CheckedKeys stays empty.
    if (!administrator)
        posts = posts.WhereIn(dao::AdminPostMenu.Columns().PostId,
                              dao::AdminPost.Ctx(ctx).Fields("id").Where(dao::AdminPost.Columns().MemberId, memberId));
    out.CheckedKeys = MenuIdsOf(posts);

    int64_t role = 0;
    try {
        role = dao::AdminMember.Ctx(ctx).Where(dao::AdminMember.Columns().Id, memberId).Value<int64_t>("role").value_or(0);
    } catch (const db::DbError&) {
    }
    out.RoleKeys = RoleMenuIds(ctx, role);
    // The "admin" role gets the complete tree; for other roles RoleKeys, just read above, is
    // passed on to build it. RoleKeys must therefore be filled before this line.
    out.Menus = RoleKey(ctx, role) == "admin" ? dao::AdminMenu.GenLabelTreeList(ctx, 0)
                                              : dao::AdminMenu.GenTreeList1(ctx, 0, out.RoleKeys);
    return out;
}

std::vector<model::TreeMenu> sMenu::SearchList(model::Context& ctx, const std::string& name, int status) {
    // A search without a name and without a positive status would match every menu, so it gives an
    // empty list instead.
    if (name.empty() && status <= 0) return {};
    const auto& c = dao::AdminMenu.Columns();
    db::Model q = dao::AdminMenu.Ctx(ctx);
    if (!name.empty()) q = q.WhereLike(c.Name, name);
    if (status > 0) q = q.Where(c.Status, std::to_string(status));
    std::vector<entity::AdminMenu> found;
    try {
        found = q.All<entity::AdminMenu>();
    } catch (const db::DbError&) {
        throw xerror::SCAN_ERROR;
    }
    // Holds the top menu of each hit, because the reply shows trees and not single rows. Two hits
    // under one top menu enter its id twice.
    std::vector<int64_t> tops;
    for (const auto& m : found) {
        try {
            tops.push_back(dao::AdminMenu.TopPid(ctx, m));
        } catch (const xerror::Error&) {
            // A menu that leads to no top menu (a missing parent, a loop) shows no tree.
        }
    }
    // A search without a tree gives an empty list, not an error.
    return dao::AdminMenu.GenTreeList(ctx, 0, tops).value_or(std::vector<model::TreeMenu>{});
}

int64_t sMenu::MaxSort(model::Context& ctx, int64_t id) {
    // New menus are spaced by 10: without a reference menu the value is 10, and after a menu with
    // sort 30 it is 40. The gap leaves room to place others between them.
    if (id <= 0) return 10;
    return db::Mapped([&] {
        return dao::AdminMenu.Ctx(ctx).Where(dao::AdminMenu.Columns().Id, id).Fields("sort").One<entity::AdminMenu>().Sort;
    }) + 10;
}

bool sMenu::NameUnique(model::Context& ctx, const std::string& name, int64_t id) {
    return dao::AdminMenu.IsUniqueName(ctx, id, name);
}

bool sMenu::CodeUnique(model::Context& ctx, const std::string& code, int64_t id) {
    return dao::AdminMenu.IsUniqueCode(ctx, id, code);
}

void sMenu::Delete(model::Context& ctx, int64_t id) {
    RequireAdministrator(ctx);
    // Children are looked up first, since removing their parent would leave them pointing at a
    // menu that is gone. Reading one child's id is enough to know.
    bool hasChild = db::Mapped([&] {
        return dao::AdminMenu.Ctx(ctx).Where(dao::AdminMenu.Columns().Pid, id).Fields("id").Value<int64_t>().has_value();
    });
    if (hasChild) throw std::runtime_error("请先删除该菜单下的所有菜单！");
    db::Mapped([&] {
        // The menu and its links to roles, posts and resource groups go in one transaction, so no
        // link outlives the menu if a later delete fails. The statements must use tctx to take
        // part in it.
        dao::AdminMenu.Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
            dao::AdminMenu.Ctx(tctx).Where(dao::AdminMenu.Columns().Id, id).Delete();
            dao::AdminRoleMenu.Ctx(tctx).Where(dao::AdminRoleMenu.Columns().MenuId, id).Delete();
            dao::AdminPostMenu.Ctx(tctx).Where(dao::AdminPostMenu.Columns().MenuId, id).Delete();
            dao::AdminMenuPerms.Ctx(tctx).Where(dao::AdminMenuPerms.Columns().MenuId, id).Delete();
        });
    });
}

void sMenu::Edit(model::Context& ctx, const input::MenuEditInp& in) {
    RequireAdministrator(ctx);
    // A copy, because the level, the id and the times are changed below while the input is const.
    entity::AdminMenu menu = in.Menu;
    if (menu.Name.empty() || menu.Path.empty() || menu.Code.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    // The id is passed along with the name so that the check knows which menu is being edited.
    if (!dao::AdminMenu.IsUniqueName(ctx, menu.Id, menu.Name)) throw xerror::DATA_REPEAT;
    if (!dao::AdminMenu.IsUniqueCode(ctx, menu.Id, menu.Code)) throw xerror::DATA_REPEAT;
    if (menu.Pid != 0) {
        auto parent = db::Mapped([&] {
            return dao::AdminMenu.Ctx(ctx).Where(dao::AdminMenu.Columns().Id, menu.Pid).First<entity::AdminMenu>();
        });
        if (!parent) throw std::runtime_error("上级菜单信息错误");
        // The level is derived from the parent and overrides whatever was sent: under a parent of
        // level 2 the menu gets 3. A menu without a parent gets 1, which List relies on to find
        // the top menus.
        menu.Level = parent->Level + 1;
    } else {
        menu.Level = 1;
    }
    // A menu that is its own parent would form a loop and never lead to a top menu. New menus have
    // no id yet and are not tested.
    if (menu.Id > 0 && menu.Pid == menu.Id) throw std::runtime_error("上级菜单不能是当前菜单");
    menu.CreatedAt.reset();  // set on insert, kept on update
    menu.UpdatedAt.reset();  // stamped by every write

    // The row and its resource groups are saved together or not at all.
    dao::AdminMenu.Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
        int64_t id = menu.Id;
        if (id <= 0) {
            // A negative id also means a new menu; it is set to 0 before the insert, and the
            // generated id is kept in `id` for the groups.
            menu.Id = 0;
            id = db::Wrapped([&] { return dao::AdminMenu.Ctx(tctx).InsertAndGetId(menu); });
        } else {
            db::Mapped([&] { dao::AdminMenu.Ctx(tctx).Where(dao::AdminMenu.Columns().Id, id).Update(menu); });
        }
        // Runs after the write because a new menu has its id only then. When ResGroups is absent
        // the groups are left alone; a list that is present is passed on even if it is empty.
        if (in.ResGroups) dao::AdminMenuPerms.AddMenuResGroups(tctx, id, *in.ResGroups);
    });
}

std::optional<input::MenuViewModel> sMenu::View(model::Context& ctx, int64_t id) {
    // Only a failure of this first read reaches the caller; the groups are treated as an extra.
    auto menu = db::Wrapped([&] {
        return dao::AdminMenu.Ctx(ctx).Where(dao::AdminMenu.Columns().Id, id).First<entity::AdminMenu>();
    });
    if (!menu) return std::nullopt;
    input::MenuViewModel out;
    out.Menu = std::move(*menu);
    try {
        out.ResGroups = dao::AdminMenuPerms.GetResourceGroupsByMenuId(ctx, id);
    } catch (const db::DbError&) {
        // The menu is shown without its groups.
    }
    return out;
}

service::admin::ResourcePage<entity::AdminMenu> sMenu::List(model::Context& ctx, int64_t pid, int page,
                                                            int limit) {
    const auto& c = dao::AdminMenu.Columns();
    // Parent 0 asks for the top menus, which are found by level 1 and not by their Pid.
    db::Model q = pid != 0 ? dao::AdminMenu.Ctx(ctx).Where(c.Pid, pid) : dao::AdminMenu.Ctx(ctx).Where(c.Level, 1);
    return db::Wrapped([&] {
        service::admin::ResourcePage<entity::AdminMenu> out;
        // Counted before the page is cut, so total covers all matching menus and not just those
        // returned.
        out.total = q.Count();
        out.list = q.Page(page, limit).OrderAsc(c.Sort).All<entity::AdminMenu>();
        return out;
    });
}

std::vector<model::RoleDynamicMenu> sMenu::GetMenuList(model::Context& ctx, int64_t roleId,
                                                       const std::vector<int64_t>& postIds,
                                                       int64_t subMemberId) {
    // The "admin" key skips the role test only; a sub member's posts are still tested in
    // `granted`.
    bool everyMenu = RoleKey(ctx, roleId) == "admin";
    auto menus = db::Wrapped(
        [&] { return dao::AdminMenu.Ctx(ctx).OrderBy(dao::kMenuOrder).All<entity::AdminMenu>(); });
    // A menu needs the role's grant and, for a sub member, also a grant from one of the posts. If
    // a lookup throws, the answer is no, so a database failure hides a menu rather than showing
    // it. This costs up to two queries per menu.
    auto granted = [&](int64_t menuId) {
        try {
            if (!everyMenu && !service::admin::Rolemenu().Get(ctx, roleId, menuId)) return false;
            return subMemberId <= 0 || service::admin::Postmenu().Get(ctx, postIds, menuId).has_value();
        } catch (const std::exception&) {
            return false;
        }
    };
    std::vector<entity::AdminMenu> kept;
    for (auto& m : menus)
        if (m.Id > 0 && granted(m.Id)) kept.push_back(std::move(m));

    // Two levels: the granted top menus, each with its granted direct children. A menu whose
    // parent is not granted is left out with everything under it.
    std::vector<model::RoleDynamicMenu> out;
    // With menu 1 at the top, 2 under 1 and 3 under 2, the result is route 1 with child 2; menu 3
    // is not shown. Both loops follow the order of `kept`, so the query's sorting carries over to
    // the routes.
    for (const auto& top : kept) {
        if (top.Pid != 0) continue;
        model::RoleDynamicMenu route;
        route.Base = RouteOf(top);
        for (const auto& child : kept)
            if (child.Pid == top.Id) route.Children.push_back(RouteOf(child));
        out.push_back(std::move(route));
    }
    return out;
}

std::optional<entity::AdminMenu> sMenu::WhereScan(model::Context& ctx, const do_::AdminMenu& where) {
    // A failed read looks the same to the caller as no match, so an empty result does not prove
    // that the menu is missing.
    try {
        return dao::AdminMenu.Ctx(ctx).Where(where).First<entity::AdminMenu>();
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

}  // namespace logic::admin
