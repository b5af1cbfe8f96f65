/*
 * Weighs what a staff sub-account hands out against the menus its own posts grant, and throws when
 * it goes beyond them. The three public checks take the staff id from the context and return at
 * once when it is 0 or less, before any query. The menu and post checks both end in the same set
 * comparison; the post check first turns the posts into the menus they grant.
 */
#include "app/logic/admin/post/grants.h"

#include <set>
#include <string>

#include "app/dao/admin_member_post.h"
#include "app/dao/admin_post_menu.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The caller's own sub-account id; 0 for a merchant account.
int64_t StaffOf(const model::Context& ctx) { return ctx.User ? ctx.User->SubMemberId : 0; }

// Both lists become sets, so duplicates collapse and the refused ids come out ascending: wanted 7,
// 3, 7, 5 against held 5 ends the message with "::3,7".
void RefuseOutside(const std::vector<int64_t>& wanted, const std::vector<int64_t>& held) {
    std::set<int64_t> allowed(held.begin(), held.end());
    std::string refused;
    for (int64_t m : std::set<int64_t>(wanted.begin(), wanted.end()))
        if (!allowed.count(m)) refused += (refused.empty() ? "" : ",") + std::to_string(m);
    if (!refused.empty())
        throw xerror::Error(xerror::NO_PERMISSION.Code(), xerror::NO_PERMISSION.Message() + "::" + refused);
}

}  // namespace

// A menu granted by two posts is returned twice, which the set comparison absorbs. An account
// without posts gets an empty list, so every menu it tries to grant is refused.
std::vector<int64_t> StaffPostMenus(model::Context& ctx, int64_t subMemberId) {
    return db::Mapped([&] {
        return dao::AdminMemberPost.Ctx(ctx)
            .As("mp")
            .InnerJoin(dao::AdminPostMenu.Meta(), "pm", "pm.post_id = mp.post_id")
            .Where("mp.member_type", dao::kPostOfSubMember)
            .Where("mp.member_id", subMemberId)
            .Array<int64_t>("pm.menu_id");
    });
}

void RefuseOwnPost(model::Context& ctx, int64_t postId) {
    int64_t staff = StaffOf(ctx);
    if (staff <= 0) return;
    const auto& c = dao::AdminMemberPost.Columns();
    bool holds = db::Mapped([&] {
        return dao::AdminMemberPost.Ctx(ctx)
                   .Where(c.MemberType, dao::kPostOfSubMember)
                   .Where(c.MemberId, staff)
                   .Where(c.PostId, postId)
                   .Count() > 0;
    });
    if (holds) throw xerror::NO_PERMISSION;
}

void RefuseWiderMenus(model::Context& ctx, const std::vector<int64_t>& menuIds) {
    int64_t staff = StaffOf(ctx);
    if (staff <= 0 || menuIds.empty()) return;
    RefuseOutside(menuIds, StaffPostMenus(ctx, staff));
}

void RefuseWiderPosts(model::Context& ctx, const std::vector<int64_t>& postIds) {
    int64_t staff = StaffOf(ctx);
    if (staff <= 0 || postIds.empty()) return;
    // Posts that grant no menu give an empty list here and pass.
    std::vector<int64_t> granted = db::Mapped([&] {
        return dao::AdminPostMenu.Ctx(ctx)
            .WhereIn(dao::AdminPostMenu.Columns().PostId, postIds)
            .Array<int64_t>(dao::AdminPostMenu.Columns().MenuId);
    });
    RefuseOutside(granted, StaffPostMenus(ctx, staff));
}

}  // namespace logic::admin
