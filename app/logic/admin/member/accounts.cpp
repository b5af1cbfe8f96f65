/*
 * Builds the account list query, looks up department, role and post data for the account views,
 * and completes a console login. The name lookups answer an empty text when nothing is found.
 * SignIn issues the token first and then lets the caller's callback record it, taking the token
 * back if that fails. Nothing is kept here between calls.
 */
#include "app/logic/admin/member/accounts.h"

#include <ctime>
#include <set>

#include "app/com/cache/cache.h"
#include "app/com/jwt/jwt.h"
#include "app/dao/admin_dept.h"
#include "app/dao/admin_member_post.h"
#include "app/dao/admin_post.h"
#include "app/dao/admin_role.h"
#include "app/service/redisservice/pool.h"
#include "internal/http/request.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::admin::accounts {

// Each condition is added only when its input is set, so empty texts and zeros mean no
// restriction. Columns are named by plain text, not through one table's column list, which lets
// both account tables share this. Both time bounds are inclusive.
db::Model Filter(db::Model q, const input::AdminMemberListInp& in) {
    if (!in.Realname.empty()) q = q.WhereLike("realname", in.Realname);
    if (!in.Username.empty()) q = q.WhereLike("username", in.Username);
    if (in.Mobile > 0) q = q.Where("mobile", std::to_string(in.Mobile));
    if (in.Status > 0) q = q.Where("status", std::to_string(in.Status));
    if (in.DeptId > 0) q = q.Where("dept_id", in.DeptId);
    if (!in.StartTime.empty()) q = q.WhereGTE("created_at", in.StartTime);
    if (!in.EndTime.empty()) q = q.WhereLTE("created_at", in.EndTime);
    return q;
}

std::string DeptName(model::Context& ctx, int64_t deptId) {
    const auto& c = dao::AdminDept.Columns();
    return dao::AdminDept.Ctx(ctx).Where(c.Id, deptId).Value<std::string>(c.Name).value_or("");
}

std::string RoleName(model::Context& ctx, int64_t roleId) {
    const auto& c = dao::AdminRole.Columns();
    return dao::AdminRole.Ctx(ctx).Where(c.Id, roleId).Value<std::string>(c.Name).value_or("");
}

std::vector<entity::AdminRole> RolesWithId(model::Context& ctx, int64_t roleId) {
    const auto& c = dao::AdminRole.Columns();
    return dao::AdminRole.Ctx(ctx).Where(c.Id, roleId).OrderDesc(c.Id).All<entity::AdminRole>();
}

std::vector<entity::AdminRole> AllRoles(model::Context& ctx) {
    return dao::AdminRole.Ctx(ctx).OrderAsc(dao::AdminRole.Columns().Id).All<entity::AdminRole>();
}

std::vector<entity::AdminPost> Posts(model::Context& ctx, int64_t owner) {
    const auto& c = dao::AdminPost.Columns();
    auto q = dao::AdminPost.Ctx(ctx);
    if (owner > 0) q = q.Where(c.MemberId, owner);
    return q.OrderDesc(c.Id).All<entity::AdminPost>();
}

std::string FirstPostName(model::Context& ctx, int64_t accountId) {
    const auto& link = dao::AdminMemberPost.Columns();
    // The member type is part of the condition so that only links of merchant accounts count, not
    // another type's link with the same member id.
    auto postId = dao::AdminMemberPost.Ctx(ctx)
                      .Where(link.MemberType, dao::kPostOfMerchant)
                      .Where(link.MemberId, accountId)
                      .Value<int64_t>(link.PostId);
    if (!postId) return "";
    const auto& c = dao::AdminPost.Columns();
    return dao::AdminPost.Ctx(ctx)
        .Where(c.Id, *postId)
        .OrderDesc(c.Id)
        .Value<std::string>(c.Name)
        .value_or("");
}

bool PostsOwnedBy(model::Context& ctx, int64_t owner, const std::vector<int64_t>& postIds) {
    // The set drops repeated ids, because the count below sees each post once: {3, 3, 5} becomes
    // two ids and passes with two owned posts, where comparing with three would fail.
    std::set<int64_t> wanted(postIds.begin(), postIds.end());
    if (wanted.empty()) return true;
    const auto& c = dao::AdminPost.Columns();
    std::vector<int64_t> ids(wanted.begin(), wanted.end());
    int64_t owned = dao::AdminPost.Ctx(ctx).Where(c.MemberId, owner).WhereIn(c.Id, ids).Count();
    // A missing post and another owner's post both lower the count, so one such id makes the whole
    // answer false.
    return owned == static_cast<int64_t>(ids.size());
}

std::string ClientIp(const model::Context& ctx) {
    return ctx.Request ? ctx.Request->ClientIp() : std::string();
}

input::AdminMemberLoginSignModel SignIn(model::Context& ctx, model::Identity user,
                                        const std::function<void(const std::string&, int32_t)>& record) {
    // One clock reading serves both the expiry and the recorded login time. At 1000 with a
    // lifetime of 7200, Exp is 8200 and the callback receives 1000.
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The lifetime, expiry and app must be in the identity before the token is generated from it.
    user.Expires = jwt::Expires(jwt::kConsoleExpires);
    user.Exp = now + user.Expires;
    user.App = "admin";
    std::string token;
    try {
        token = jwt::GenerateLoginToken(ctx, user, false);
    } catch (const redisservice::RedisError& e) {
        // The token's store away or taking no writes (full, read-only): busy, nothing recorded.
        utility::Error(std::string("console sign-in: the token was not recorded: ") + e.what());
        throw xerror::SERVICE_BUSY;
    }
    try {
        record(jwt::Md5Hex(jwt::Md5Hex(token)), static_cast<int32_t>(now));
    } catch (...) {
        try {
            // The token already exists when recording fails, so it is removed by its key. A
            // standard exception from the removal is swallowed, so that the caller sees the
            // recording error and not the cleanup's.
            cache::New().Remove(jwt::TokenKey(token));
        } catch (const std::exception&) {
        }
        throw;
    }
    return {std::move(user), std::move(token)};
}

}  // namespace logic::admin::accounts
