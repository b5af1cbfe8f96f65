/*
 * Reads roles and accounts, replaces the menu links of roles and posts, and works out which menus
 * the current caller gets. The two menu edits share one path: the refusals run first, then
 * ReplaceMenus swaps the links in one transaction. A post is held within its account's role, first
 * when its menus are granted through NotOfTheRole and again in Dynamic, which passes the
 * merchant's role along with the posts. Nothing is kept between calls; the caller's identity comes
 * from the context.
 */
#include "app/logic/admin/role/role.h"

#include <set>
#include <stdexcept>
#include <string>

#include "app/com/comcontext.h"
#include "app/dao/admin_member.h"
#include "app/dao/admin_member_post.h"
#include "app/dao/admin_menu.h"
#include "app/dao/admin_post.h"
#include "app/dao/admin_post_menu.h"
#include "app/dao/admin_role.h"
#include "app/dao/admin_role_menu.h"
#include "app/dao/admin_role_shop.h"
#include "app/dao/admin_submember.h"
#include "app/logic/admin/guard.h"
#include "app/logic/admin/post/grants.h"
#include "app/model/do/admin_menu.h"
#include "app/model/entity/admin_member.h"
#include "app/model/entity/admin_submember.h"
#include "app/service/admin/menu.h"
#include "app/utils/auth.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Replaces the menu links of one owner (a role or a post) of the link table `table` with the
// list, in list order, in one transaction; an empty list clears them. A failure leaves the
// former links and is the plain error "sql执行异常: ...".
template <class LinkDao>
void ReplaceMenus(model::Context& ctx, const LinkDao& table, std::string_view ownerColumn, int64_t owner,
                  const std::vector<int64_t>& menuIds) {
    db::Wrapped([&] {
        table.Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
            // Both statements run on tctx, the transaction's context, so the delete and the insert
            // stand or fall together. On the outer ctx they would not be tied to this transaction.
            // Deleting first means the list is the complete new set: links 1,2 replaced by {2,3}
            // end as 2,3.
            table.Ctx(tctx).Where(ownerColumn, owner).Delete();
            if (menuIds.empty()) return;
            std::vector<db::Data> rows;
            rows.reserve(menuIds.size());
            for (int64_t m : menuIds) rows.push_back(db::Data{{ownerColumn, owner}, {"menu_id", m}});
            table.Ctx(tctx).Insert(rows);
        });
    });
}

// The ids of the list that the account's role does not hold (for a role keyed "admin": that
// are no menu at all).
std::vector<int64_t> NotOfTheRole(model::Context& ctx, int64_t accountId, const std::vector<int64_t>& menuIds) {
    // An empty list has nothing to refuse, so it returns before the account and its role are read.
    if (menuIds.empty()) return {};
    int64_t role = db::Mapped([&] {
        return dao::AdminMember.Ctx(ctx).Where(dao::AdminMember.Columns().Id, accountId).Fields("id, role").One<entity::AdminMember>().Role;
    });
    auto key = service::admin::Role().Get(ctx, role);
    // For a role keyed "admin" the ids are checked against the menu table itself, so only ids
    // without a menu are missing from the answer. Other roles, and a role id without a row, are
    // checked against their link rows.
    std::vector<int64_t> held = db::Mapped([&] {
        if (key && key->Key == "admin")
            return dao::AdminMenu.Ctx(ctx).WhereIn(dao::AdminMenu.Columns().Id, menuIds).Array<int64_t>("id");
        return dao::AdminRoleMenu.Ctx(ctx)
            .Where(dao::AdminRoleMenu.Columns().RoleId, role)
            .WhereIn(dao::AdminRoleMenu.Columns().MenuId, menuIds)
            .Array<int64_t>("menu_id");
    });
    std::set<int64_t> allowed(held.begin(), held.end());
    std::vector<int64_t> refused;
    // Walks the request and not the set, so refused ids keep the order they were asked in. With
    // held {1,2} and a request of {7,2,5} the result is {7,5}.
    for (int64_t m : menuIds)
        if (!allowed.count(m)) refused.push_back(m);
    return refused;
}

std::string JoinIds(const std::vector<int64_t>& ids) {
    std::string out;
    // The comma is added only once something is in the string, so {7,5} gives "7,5" and an empty
    // list gives "".
    for (int64_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

}  // namespace

service::admin::ResourcePage<entity::AdminRole> sRole::List(model::Context& ctx, int page, int limit) {
    return db::Mapped([&] {
        service::admin::ResourcePage<entity::AdminRole> out;
        db::Model q = dao::AdminRole.Ctx(ctx);
        // Counted before ordering and paging, so total covers all roles and not just the page
        // returned.
        out.total = q.Count();
        q = q.OrderAsc(dao::AdminRole.Columns().Id);
        // A limit of 0 or less skips paging and returns the full list; page is then ignored.
        if (limit > 0) q = q.Page(page, limit);
        out.list = q.All<entity::AdminRole>();
        return out;
    });
}

// An unknown role gives an empty string and not an error.
std::string sRole::GetName(model::Context& ctx, int64_t roleId) {
    return db::Mapped([&] {
        return dao::AdminRole.Ctx(ctx).Where(dao::AdminRole.Columns().Id, roleId).Value<std::string>("name").value_or("");
    });
}

// An unknown id gives an empty optional, which callers have to test, as NotOfTheRole does before
// it reads Key.
std::optional<entity::AdminRole> sRole::Get(model::Context& ctx, int64_t roleId) {
    return dao::AdminRole.Ctx(ctx).Where(dao::AdminRole.Columns().Id, roleId).First<entity::AdminRole>();
}

// Returns role rows, not accounts: the filter is the role's own id. Accounts holding a role come
// from MemberList.
std::vector<entity::AdminRole> sRole::GetMemberList(model::Context& ctx, int64_t roleId) {
    return db::Mapped([&] {
        return dao::AdminRole.Ctx(ctx)
            .Where(dao::AdminRole.Columns().Id, roleId)
            .OrderDesc(dao::AdminRole.Columns().Id)
            .All<entity::AdminRole>();
    });
}

void sRole::EditRoleMenu(model::Context& ctx, int64_t roleId, const std::vector<int64_t>& menuIds) {
    // Has to come before the write, since ReplaceMenus itself asks nothing about the caller.
    RequireAdministrator(ctx);
    ReplaceMenus(ctx, dao::AdminRoleMenu, dao::AdminRoleMenu.Columns().RoleId, roleId, menuIds);
}

void sRole::EditPostMenu(model::Context& ctx, int64_t accountId, int64_t postId,
                         const std::vector<int64_t>& menuIds) {
    // Both conditions sit in one query, so a post of another account looks the same as a post that
    // does not exist: either way no id comes back and the answer is NO_DATA.
    bool own = db::Mapped([&] {
        return dao::AdminPost.Ctx(ctx)
            .Where(dao::AdminPost.Columns().Id, postId)
            .Where(dao::AdminPost.Columns().MemberId, accountId)
            .Fields("id")
            .Value<int64_t>()
            .has_value();
    });
    if (!own) throw xerror::NO_DATA;
    RefuseOwnPost(ctx, postId);
    // Checks against the role of accountId, the account owning the post. One refused id rejects
    // the entire list, and the message ends with the ids, as in "::7,5", so the console can tell
    // which ones.
    auto refused = NotOfTheRole(ctx, accountId, menuIds);
    if (!refused.empty())
        throw xerror::Error(xerror::NO_PERMISSION.Code(), xerror::NO_PERMISSION.Message() + "::" + JoinIds(refused));
    RefuseWiderMenus(ctx, menuIds);
    // Reached only when no check above has thrown, so a refused edit leaves the post's links
    // untouched.
    ReplaceMenus(ctx, dao::AdminPostMenu, dao::AdminPostMenu.Columns().PostId, postId, menuIds);
}

std::vector<entity::AdminRoleShop> sRole::ShopList(model::Context& ctx, int64_t roleId) {
    return dao::AdminRoleShop.List(ctx, roleId);
}

void sRole::ShopAdd(model::Context& ctx, int64_t roleId, int64_t shopId) {
    RequireAdministrator(ctx);
    dao::AdminRoleShop.Add(ctx, roleId, shopId);
}

void sRole::ShopDel(model::Context& ctx, int64_t roleId, int64_t shopId) {
    RequireAdministrator(ctx);
    dao::AdminRoleShop.Delete(ctx, roleId, shopId);
}

bool sRole::Verify(model::Context& ctx, int64_t, const std::string& path) {
    // Exempt paths are answered here, before the menu look-up is made.
    if (utils::auth::IsExceptAuth(ctx, path)) return true;
    do_::AdminMenu where;
    where.Path = path;
    where.Status = "1";
    auto menu = service::admin::Menu().WhereScan(ctx, where);
    if (!menu) return false;
    utility::Info("menu: " + rec::ToJson(*menu).dump());
    return true;
}

service::admin::ResourcePage<input::RoleMemberListModel> sRole::MemberList(model::Context& ctx, int page,
                                                                           int limit, int64_t role) {
    const auto& c = dao::AdminMember.Columns();
    db::Model q = dao::AdminMember.Ctx(ctx);
    // A role of 0 or less means no filter on the role. The restriction to the caller's own account
    // below is added on top of it, so for a non-administrator the list holds at most that account,
    // and only if its role matches.
    if (role > 0) q = q.Where(c.Role, role);
    // Accounts are tenants: only the administrator lists other merchants' accounts.
    if (!IsAdministrator(ctx)) q = q.Where(c.Id, comContext::GetUserId(ctx));
    return db::Mapped([&] {
        service::admin::ResourcePage<input::RoleMemberListModel> out;
        // The count uses the filtered query before paging, so total agrees with the filters and
        // not with the page size.
        out.total = q.Count();
        out.list = q.Fields(input::RoleMemberListModel::columns)
                       .OrderDesc(c.Id)
                       .Page(page, limit)
                       .All<input::RoleMemberListModel>();
        return out;
    });
}

std::vector<model::RoleDynamicMenu> sRole::Dynamic(model::Context& ctx) {
    int64_t merchant = comContext::GetUserId(ctx);
    int64_t sub = comContext::GetSubMemberId(ctx);
    // A helper and not a value, so the role is read only on the paths that need it; a staff
    // account without posts returns before it is called.
    auto roleOf = [&](int64_t accountId) {
        return db::Mapped([&] {
            return dao::AdminMember.Ctx(ctx)
                .Where(dao::AdminMember.Columns().Id, accountId)
                .Fields("id, role")
                .One<entity::AdminMember>()
                .Role;
        });
    };
    // Without a sub-account the caller is the merchant itself: its role is passed with the single
    // post id 0 and sub-account 0.
    if (sub <= 0) return service::admin::Menu().GetMenuList(ctx, roleOf(merchant), {0}, 0);

    // A staff sub-account sees the menus of its posts that its merchant's role holds.
    try {
        // The row is thrown away; the query is made for its failure. It ties the sub-account to
        // this merchant before its posts are read.
        dao::AdminSubmember.Ctx(ctx)
            .Where(dao::AdminSubmember.Columns().Id, sub)
            .Where(dao::AdminSubmember.Columns().Pmemberid, merchant)
            .Fields("id")
            .One<entity::AdminSubmember>();
    } catch (const db::DbError& e) {
        throw xerror::PlainError("无效用户:%s", {e.what()});
    }
    std::vector<int64_t> posts;
    try {
        // The member type is part of the key here: it limits the rows to posts of sub-accounts, so
        // the same number under another member type does not count.
        posts = dao::AdminMemberPost.Ctx(ctx)
                    .Where(dao::AdminMemberPost.Columns().MemberType, dao::kPostOfSubMember)
                    .Where(dao::AdminMemberPost.Columns().MemberId, sub)
                    .Array<int64_t>("post_id");
    } catch (const db::DbError& e) {
        throw xerror::PlainError("当前用户未设置岗位:%s", {e.what()});
    }
    // No posts means no menus. Returning here also keeps an empty post list from reaching
    // GetMenuList.
    if (posts.empty()) return {};
    return service::admin::Menu().GetMenuList(ctx, roleOf(merchant), posts, sub);
}

}  // namespace logic::admin
