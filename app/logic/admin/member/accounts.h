// Reads shared by the merchant account and staff sub-account logic: the list filters of both
// tables, and the department, role and post lookups of the account views. Data-layer errors
// pass unchanged; the callers map or wrap them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form/input/admin_member.h"
#include "app/model/context.h"
#include "app/model/entity/admin_post.h"
#include "app/model/entity/admin_role.h"
#include "app/model/identity.h"
#include "db/model.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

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

// The editable columns of an account row (merchant or staff) as an edit request gives them
// (empty values clear). The role, the merchant of a sub-account and the birthday are the
// caller's to add.
template <class Do, class In>
Do EditableColumns(const In& in) {
    Do row;
    row.DeptId = in.DeptId;
    row.Username = in.Username;
    row.Realname = in.Realname;
    row.Avatar = in.Avatar;
    row.Sex = in.Sex;
    row.Qq = in.Qq;
    row.Email = in.Email;
    row.ProvinceId = in.ProvinceId;
    row.CityId = in.CityId;
    row.AreaId = in.AreaId;
    row.Address = in.Address;
    row.Mobile = in.Mobile;
    row.HomePhone = in.HomePhone;
    row.DingtalkRobotToken = in.DingtalkRobotToken;
    row.Remark = in.Remark;
    row.Status = in.Status;
    return row;
}

// The checks of a console login on the account row read by its user name, in order: no row or
// (older stored form) no salt USER_INFO_ERROR, a wrong password PASSWORD_ERROR, status "2"
// ACCOUNT_DISABLE_LOGIN. Answers how the password matched.
template <class Row>
password::Check CheckSignIn(const std::optional<Row>& row, std::string_view plain) {
    if (!row) throw xerror::USER_INFO_ERROR;
    if (!row->PasswordHash.starts_with("$argon2id$") && row->Salt.empty()) throw xerror::USER_INFO_ERROR;
    password::Check check = password::Verify(plain, row->PasswordHash, row->Salt);
    if (check == password::Check::Mismatch) throw xerror::PASSWORD_ERROR;
    if (row->Status == "2") throw xerror::ACCOUNT_DISABLE_LOGIN;
    return check;
}

// The identity fields that come from the account row (its statistics before this login).
template <class Row>
void FillIdentity(model::Identity& user, const Row& row) {
    user.Username = row.Username;
    user.RealName = row.Realname;
    user.Avatar = row.Avatar;
    user.Email = row.Email;
    user.Mobile = row.Mobile;
    user.VisitCount = row.VisitCount;
    user.LastTime = row.LastTime;
    user.LastIp = row.LastIp;
}

// The request's client address; empty without a request.
std::string ClientIp(const model::Context& ctx);

// What a login writes into the account row: the auth key, one more visit, the time and address,
// and the password in the current form when it was stored in an older or weaker one.
template <class Change, class Row>
Change LoginChange(const model::Context& ctx, const Row& row, const std::string& authKey, int32_t now,
                   password::Check check, std::string_view plain) {
    Change change;
    change.AuthKey = authKey;
    change.VisitCount = row.VisitCount + 1;
    change.LastTime = now;
    change.LastIp = ClientIp(ctx);
    if (check == password::Check::OkNeedsRehash) {
        change.PasswordHash = password::Hash(plain);
        change.Salt = "";
    }
    return change;
}

// The last steps of a console login whose password and status have been checked: the token's
// lifetime (`jwt.expires`), expiry and app go into the identity, a console token is issued and
// `record(authKey, now)` writes the login into the account row (authKey = md5(md5(token)), now in
// Unix seconds). A failure leaves no valid token behind and is thrown as it came.
input::AdminMemberLoginSignModel SignIn(model::Context& ctx, model::Identity user,
                                        const std::function<void(const std::string&, int32_t)>& record);

}  // namespace logic::admin::accounts
