/*
 * Keeps the posts of an account and guards their removal and change. Single-post reads and writes
 * mostly go through one query that matches both the id and the account, so a post of another
 * account looks the same as a missing one. Delete and Edit first confirm that the post exists,
 * then run their refusals, and write last. Links from accounts to posts are only read here; a
 * delete also removes the post's menu links.
 */
#include "app/logic/admin/post/post.h"

#include <stdexcept>

#include "app/dao/admin_member_post.h"
#include "app/dao/admin_post.h"
#include "app/dao/admin_post_menu.h"
#include "app/logic/admin/guard.h"
#include "app/logic/admin/post/grants.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The account's post with that id.
db::Model OwnPost(model::Context& ctx, int64_t id, int64_t accountId) {
    // Returns an unexecuted query, so the same two conditions serve reads, the update and the
    // delete. Inside a transaction it must be built with the transaction's context.
    return dao::AdminPost.Ctx(ctx)
        .Where(dao::AdminPost.Columns().Id, id)
        .Where(dao::AdminPost.Columns().MemberId, accountId);
}

// Fetches just the id, as presence is all the callers ask for.
bool PostRowExists(const db::Model& q) {
    return db::Wrapped([&] { return q.Fields("id").Value<int64_t>().has_value(); });
}

}  // namespace

void sPost::Delete(model::Context& ctx, const std::string& text, int64_t accountId) {
    int64_t id = IdOf(text);
    if (!PostRowExists(OwnPost(ctx, id, accountId))) throw xerror::NO_DATA;
    // Looks for a link of any member type, merchant or staff. This also keeps a staff caller from
    // deleting a post it holds itself, so no separate check for that is made.
    bool held = db::Wrapped([&] {
        return dao::AdminMemberPost.Ctx(ctx)
            .Where(dao::AdminMemberPost.Columns().PostId, id)
            .Fields("post_id")
            .Value<int64_t>()
            .has_value();
    });
    if (held) throw std::runtime_error("请先解除该岗位下所有已关联用户关联关系！");
    // The post and its menu links go in one transaction; a failure between the two deletes would
    // otherwise leave links to a post that is gone.
    db::Wrapped([&] {
        dao::AdminPost.Transaction(ctx, [&](model::Context& tctx, db::Tx&) {
            OwnPost(tctx, id, accountId).Delete();
            dao::AdminPostMenu.Ctx(tctx).Where(dao::AdminPostMenu.Columns().PostId, id).Delete();
        });
    });
}

void sPost::Edit(model::Context& ctx, const entity::AdminPost& in) {
    if (in.Name.empty()) throw std::runtime_error("名称不能为空");
    if (in.Code.empty()) throw std::runtime_error("编码不能为空");
    // The post's own id goes along with the name and code, for new posts as well as edits.
    if (!dao::AdminPost.IsUniqueName(ctx, in.Id, in.Name, in.MemberId)) throw std::runtime_error("名称已存在");
    if (!dao::AdminPost.IsUniqueCode(ctx, in.Id, in.Code, in.MemberId)) throw std::runtime_error("编码已存在");
    entity::AdminPost post = in;
    post.CreatedAt.reset();  // set on insert, kept on update
    post.UpdatedAt.reset();  // stamped by every write
    // An id of 0 or less means a new post; a negative one is brought to 0 before the insert.
    if (post.Id <= 0) {
        post.Id = 0;
        db::Wrapped([&] { dao::AdminPost.Ctx(ctx).Insert(post); });
        return;
    }
    // Existence comes before the own-post refusal, so an id outside the account answers NO_DATA
    // whoever asks.
    if (!PostRowExists(OwnPost(ctx, post.Id, post.MemberId))) throw xerror::NO_DATA;
    RefuseOwnPost(ctx, post.Id);
    db::Wrapped([&] { OwnPost(ctx, post.Id, post.MemberId).Update(post); });
}

// Proposes the sort value for a post placed after the given one: a post with sort 30 gives 40, and
// no post gives 10.
int64_t sPost::MaxSort(model::Context& ctx, int64_t id, int64_t accountId) {
    if (id <= 0) return 10;
    return db::Wrapped([&] { return OwnPost(ctx, id, accountId).Fields("sort").One<entity::AdminPost>().Sort; }) +
           10;
}

bool sPost::NameUnique(model::Context& ctx, const std::string& name, int64_t id, int64_t accountId) {
    return dao::AdminPost.IsUniqueName(ctx, id, name, accountId);
}

bool sPost::CodeUnique(model::Context& ctx, const std::string& code, int64_t id, int64_t accountId) {
    return dao::AdminPost.IsUniqueCode(ctx, id, code, accountId);
}

std::optional<entity::AdminPost> sPost::View(model::Context& ctx, const std::string& id, int64_t accountId) {
    return db::Wrapped([&] { return OwnPost(ctx, IdOf(id), accountId).First<entity::AdminPost>(); });
}

// Empty texts and numbers of 0 or less switch their filter off; without an account id the list
// spans all accounts. The name is matched by LIKE, the code exactly.
service::admin::ResourcePage<entity::AdminPost> sPost::List(model::Context& ctx, int page, int limit,
                                                            int64_t accountId, const std::string& name,
                                                            const std::string& code, int status) {
    const auto& c = dao::AdminPost.Columns();
    db::Model q = dao::AdminPost.Ctx(ctx);
    if (!name.empty()) q = q.WhereLike(c.Name, name);
    if (!code.empty()) q = q.Where(c.Code, code);
    if (status > 0) q = q.Where(c.Status, std::to_string(status));
    if (accountId > 0) q = q.Where(c.MemberId, accountId);
    return db::Mapped([&] {
        service::admin::ResourcePage<entity::AdminPost> out;
        // Counted before paging, so the total covers the whole filter and not just the page.
        out.total = q.Count();
        q = q.OrderDesc(c.Id);
        if (limit > 0) q = q.Page(page, limit);
        out.list = q.All<entity::AdminPost>();
        return out;
    });
}

// Takes two steps, from the merchant's link to the post id and from there to the name. A merchant
// without a link and a link whose post is gone both give an empty string.
std::string sPost::GetMemberByStartName(model::Context& ctx, int64_t accountId) {
    return db::Mapped([&]() -> std::string {
        auto postId = dao::AdminMemberPost.Ctx(ctx)
                          .Where(dao::AdminMemberPost.Columns().MemberType, dao::kPostOfMerchant)
                          .Where(dao::AdminMemberPost.Columns().MemberId, accountId)
                          .Value<int64_t>("post_id");
        if (!postId) return "";
        return dao::AdminPost.Ctx(ctx)
            .Where(dao::AdminPost.Columns().Id, *postId)
            .OrderDesc(dao::AdminPost.Columns().Id)
            .Value<std::string>("name")
            .value_or("");
    });
}

}  // namespace logic::admin
