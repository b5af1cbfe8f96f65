// Reads shared by the merchant account and staff sub-account logic: the list filters of both
// tables, and the department, role and post lookups of the account views. Data-layer errors
// pass unchanged; the callers map or wrap them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form/input/admin_member.h"
#include "app/model/identity.h"
#include "app/model/context.h"
#include "app/model/entity/admin_post.h"
#include "app/model/entity/admin_role.h"
#include "db/model.h"

namespace logic::admin::accounts {

// The list conditions on an account table: realname and username containing the texts,
// mobile, status and dept_id equal when greater than 0, created_at within the dates as given.
db::Model Filter(db::Model q, const input::AdminMemberListInp& in);

// The name of the department or role; empty when there is none.
std::string DeptName(model::Context& ctx, int64_t deptId);
std::string RoleName(model::Context& ctx, int64_t roleId);
// The roles with that id (none or one).
std::vector<entity::AdminRole> RolesWithId(model::Context& ctx, int64_t roleId);
// Every role, ascending id.
std::vector<entity::AdminRole> AllRoles(model::Context& ctx);
// The posts of the owner (every owner's for 0), newest first.
std::vector<entity::AdminPost> Posts(model::Context& ctx, int64_t owner);
// The name of the account's first post; empty without one.
std::string FirstPostName(model::Context& ctx, int64_t accountId);
// Whether every id names a post of the owner.
bool PostsOwnedBy(model::Context& ctx, int64_t owner, const std::vector<int64_t>& postIds);

// The last steps of a console login whose password and status have been checked: the token's
// lifetime (`jwt.expires`), expiry and app go into the identity, a console token is issued and
// `record(authKey, now)` writes the login into the account row (authKey = md5(md5(token)), now in
// Unix seconds). A failure leaves no valid token behind and is thrown as it came.
input::AdminMemberLoginSignModel SignIn(model::Context& ctx, model::Identity user,
                                        const std::function<void(const std::string&, int32_t)>& record);

}  // namespace logic::admin::accounts
