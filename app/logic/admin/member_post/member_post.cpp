/*
 * Stores which posts an account holds, where member type and account id together name the account.
 * An update replaces the whole set, and the read uses the same two filters.
 */
#include "app/logic/admin/member_post/member_post.h"

#include "app/dao/admin_member_post.h"
#include "app/model/do/admin_member_post.h"
#include "db/error.h"

namespace logic::admin {

void sMemberPost::UpdatePostIds(model::Context& ctx, int32_t memberType, int64_t accountId,
                                const std::vector<int64_t>& postIds) {
    const auto& cols = dao::AdminMemberPost.Columns();
    // Delete and insert share one transaction, so a failed insert brings the old posts back. With
    // posts 2 and 5 stored, a call with 5 and 7 deletes both rows and inserts two new ones.
    dao::AdminMemberPost.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        db::Mapped([&] {
            dao::AdminMemberPost.Ctx(ctx)
                .Where(cols.MemberType, memberType)
                .Where(cols.MemberId, accountId)
                .Delete();
            // An empty list clears the account's posts: the delete has already run, and only the
            // insert is skipped.
            if (postIds.empty()) return;
            std::vector<do_::AdminMemberPost> rows;
            rows.reserve(postIds.size());
            for (int64_t postId : postIds) {
                do_::AdminMemberPost row;
                row.MemberType = memberType;
                row.MemberId = accountId;
                row.PostId = postId;
                rows.push_back(row);
            }
            dao::AdminMemberPost.Ctx(ctx).Insert(rows);
        });
    });
}

std::vector<int64_t> sMemberPost::GetMemberByIds(model::Context& ctx, int32_t memberType, int64_t accountId) {
    const auto& cols = dao::AdminMemberPost.Columns();
    return db::Mapped([&] {
        return dao::AdminMemberPost.Ctx(ctx)
            .Where(cols.MemberType, memberType)
            .Where(cols.MemberId, accountId)
            .Array<int64_t>(cols.PostId);
    });
}

}  // namespace logic::admin
