/*
 * Manages the staff sub-accounts of a merchant and signs them in. Edit checks the input against
 * the merchant, then writes the account and its posts in one transaction. Profile and avatar
 * changes go through UpdateExisting, password changes check the owner or the old password first,
 * and these paths end in Write, which stamps the update time. Login builds an identity whose Id is
 * the merchant and whose SubMemberId is the person, which is why CallerAccount can serve as the
 * owner in RequireOwn. The shop of a sub-account comes from sSubmembershop.
 */
#include "app/dao/admin_member_post.h"
#include "app/logic/admin/submember/submember.h"

#include <stdexcept>
#include <string>

#include "app/dao/admin_dept.h"
#include "app/dao/admin_submember.h"
#include "app/dao/admin_submember_shop.h"
#include "app/logic/admin/member/accounts.h"
#include "app/logic/admin/post/grants.h"
#include "app/model/do/admin_submember.h"
#include "app/service/admin/member_post.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/password/password.h"
#include "app/utils/auth.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Runs f; a failure that is no coded error becomes a plain error with its text.
template <class F>
decltype(auto) Plain(F&& f) {
    // Handlers are tried from top to bottom, so the general one must stay last. A
    // std::out_of_range, for example, leaves as a std::runtime_error with the same text, while
    // coded errors keep their code.
    try {
        return f();
    } catch (const xerror::Error&) {
        throw;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

// The sub-account's merchant, none when there is no such sub-account.
std::optional<int64_t> OwnerOf(model::Context& ctx, int64_t id) {
    const auto& c = dao::AdminSubmember.Columns();
    return dao::AdminSubmember.Ctx(ctx).Where(c.Id, id).Value<int64_t>(c.Pmemberid);
}

// The id must be a sub-account of the caller's merchant: NO_DATA otherwise.
void RequireOwn(model::Context& ctx, int64_t id, int64_t owner) {
    auto found = db::Wrapped([&] { return OwnerOf(ctx, id); });
    // An owner of 0 or less is refused even if the row holds the same number, so a call without a
    // signed-in user cannot match a row whose merchant is 0.
    if (!found || owner <= 0 || *found != owner) throw xerror::NO_DATA;
}

// Gives 0 when nobody is signed in, which RequireOwn refuses.
int64_t CallerAccount(const model::Context& ctx) { return ctx.User ? ctx.User->Id : 0; }

// Takes change by value, so the time stamp does not alter the caller's copy.
void Write(model::Context& ctx, int64_t id, do_::AdminSubmember change) {
    change.UpdatedAt = utility::DateTime::Now();
    dao::AdminSubmember.Ctx(ctx).Where(dao::AdminSubmember.Columns().Id, id).Update(change);
}

// The row must exist (NO_DATA); then the change is written. Database errors mapped.
void UpdateExisting(model::Context& ctx, int64_t id, const do_::AdminSubmember& change) {
    db::Mapped([&] {
        // Write does not look at how many rows it changed, so without this read an unknown id
        // would pass unnoticed.
        if (!OwnerOf(ctx, id)) throw xerror::NO_DATA;
        Write(ctx, id, change);
    });
}

}  // namespace

std::pair<std::vector<input::AdminSubmemberListModel>, int64_t> sSubmember::List(
    model::Context& ctx, const input::AdminSubmemberListInp& in) {
    return db::Wrapped([&] {
        auto q = accounts::Filter(dao::AdminSubmember.Ctx(ctx), in);
        // A Pmemberid of 0 or less adds no merchant filter.
        if (in.Pmemberid > 0) q = q.Where(dao::AdminSubmember.Columns().Pmemberid, in.Pmemberid);
        // Counted before paging: with 45 matches and a limit of 20, page 3 holds 5 rows and total
        // is still 45.
        int64_t total = q.Count();
        std::vector<input::AdminSubmemberListModel> out;
        for (auto& row : q.OrderDesc("id").Page(in.Page, in.Limit).All<input::AdminSubmemberViewModel>()) {
            input::AdminSubmemberListModel item{std::move(row), "", ""};
            // The department is read from item.Row because row has been moved from. This is one
            // lookup for each row of the page.
            item.DeptName = accounts::DeptName(ctx, item.Row.Account.DeptId);
            out.push_back(std::move(item));
        }
        return std::pair{std::move(out), total};
    });
}

void sSubmember::Edit(model::Context& ctx, const input::AdminSubmemberEditInp& in) {
    if (in.Username.empty()) throw std::runtime_error("帐号不能为空");
    // An Id of 0 or less means a new account, and only then is a password demanded here.
    if (in.Id <= 0) utils::auth::RequireNewPassword(in.Password);
    if (!dao::AdminSubmember.IsUniqueName(ctx, in.Id, in.Username)) throw std::runtime_error("帐号已存在");
    // Mobile and e-mail are optional: an empty one skips the check, so several accounts may have
    // none.
    if (!in.Mobile.empty() && !dao::AdminSubmember.IsUniqueMobile(ctx, in.Id, in.Mobile))
        throw std::runtime_error("手机号已存在");
    if (!in.Email.empty() && !dao::AdminSubmember.IsUniqueEmail(ctx, in.Id, in.Email))
        throw std::runtime_error("邮箱已存在");
    // Posts, department and, for an edit, the account itself are all checked against the same
    // in.Pmemberid.
    if (!db::Wrapped([&] { return accounts::PostsOwnedBy(ctx, in.Pmemberid, in.PostIds); }))
        throw xerror::NO_DATA;
    // The department must be one of the same merchant.
    if (in.DeptId > 0 && !dao::AdminDept.IsOwnedBy(ctx, in.DeptId, in.Pmemberid)) throw xerror::NO_DATA;
    // The update further down filters by id alone and also writes Pmemberid, so this check is what
    // keeps an edit from moving another merchant's account.
    if (in.Id > 0) RequireOwn(ctx, in.Id, in.Pmemberid);
    RefuseWiderPosts(ctx, in.PostIds);

    const auto& cols = dao::AdminSubmember.Columns();
    // Account and posts stand or fall together: if the posts fail, a new account does not stay
    // behind without them. The inner ctx hides the outer one, so the statements in the body use
    // the transaction's context.
    dao::AdminSubmember.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        do_::AdminSubmember row = accounts::EditableColumns<do_::AdminSubmember>(in);
        row.Pmemberid = in.Pmemberid;
        row.UpdatedAt = utility::DateTime::Now();
        int64_t id = in.Id;
        if (id <= 0) {
            // Copied rather than read again, so both times of a new account are equal.
            row.CreatedAt = row.UpdatedAt;
            row.PasswordHash = password::Hash(in.Password);
            row.Salt = "";
            if (in.Birthday) row.Birthday = in.Birthday;
            id = db::Wrapped([&] { return dao::AdminSubmember.Ctx(ctx).InsertAndGetId(row); });
        } else {
            db::Data change = db::DataOf(row);
            // Birthday goes into the change even when the input has none, so an edit can clear it;
            // the insert sets it only when given.
            change.Set(cols.Birthday, db::Value(in.Birthday));
            db::Wrapped([&] { dao::AdminSubmember.Ctx(ctx).Where(cols.Id, id).Update(change); });
        }
        // Needs the final id, so it must follow the insert that yields it for a new account.
        service::admin::MemberPost().UpdatePostIds(ctx, dao::kPostOfSubMember, id, in.PostIds);
    });
}

input::UniqueModel sSubmember::EmailUnique(model::Context& ctx, std::string_view email, int64_t id) {
    // The DAO takes the id before the value, the reverse of this method's own order.
    return {dao::AdminSubmember.IsUniqueEmail(ctx, id, email)};
}

input::UniqueModel sSubmember::MobileUnique(model::Context& ctx, std::string_view mobile, int64_t id) {
    return {dao::AdminSubmember.IsUniqueMobile(ctx, id, mobile)};
}

input::UniqueModel sSubmember::NameUnique(model::Context& ctx, std::string_view username, int64_t id) {
    return {dao::AdminSubmember.IsUniqueName(ctx, id, username)};
}

// An unknown id gives an empty optional, not an error.
std::optional<input::AdminSubmemberViewModel> sSubmember::View(model::Context& ctx, int64_t id) {
    return db::Mapped([&] {
        return dao::AdminSubmember.Ctx(ctx)
            .Where(dao::AdminSubmember.Columns().Id, id)
            .First<input::AdminSubmemberViewModel>();
    });
}

void sSubmember::ResetPwd(model::Context& ctx, std::string_view pass, int64_t id) {
    utils::auth::RequireNewPassword(pass);
    // The merchant comes from the signed-in identity, not from an argument.
    RequireOwn(ctx, id, CallerAccount(ctx));
    do_::AdminSubmember change;
    change.PasswordHash = password::Hash(pass);
    // Written together with the hash because Verify is given both: an old salt would not belong to
    // the new hash.
    change.Salt = "";
    db::Wrapped([&] { Write(ctx, id, change); });
}

input::AdminSubmemberLoginSignModel sSubmember::Login(model::Context& ctx, std::string_view username,
                                                      std::string_view password, std::string_view,
                                                      std::string_view, std::string_view) {
    const auto& cols = dao::AdminSubmember.Columns();
    auto row = db::Mapped([&] {
        return dao::AdminSubmember.Ctx(ctx)
            .Where(cols.Username, std::string(username))
            .First<entity::AdminSubmember>();
    });
    // Gets the row even when none was found. The lines below dereference it, so they count on a
    // missing account being refused here. The result is kept for LoginChange.
    password::Check check = accounts::CheckSignIn(row, password);

    model::Identity user;
    // For sub-account 7 of merchant 3 this gives Id 3, PmemberId 3 and SubMemberId 7.
    user.Id = row->Pmemberid;
    user.PmemberId = row->Pmemberid;
    user.SubMemberId = row->Id;
    // A shop is not required for signing in: when the lookup throws, the identity carries shop 0.
    try {
        user.ShopId = service::admin::Submembershop().Get(ctx, row->Id).ShopId;
    } catch (const std::exception&) {
        user.ShopId = 0;
    }
    accounts::FillIdentity(user, *row);
    // Set after FillIdentity so that 0 stands whatever that call filled in.
    user.Role = 0;
    return Plain([&] {
        // SignIn supplies the key and the time to the callback, which stores them on the account
        // row. The captures are by reference, so the callback must not outlive this call.
        return accounts::SignIn(ctx, std::move(user), [&](const std::string& authKey, int32_t now) {
            auto change =
                accounts::LoginChange<do_::AdminSubmember>(ctx, *row, authKey, now, check, password);
            dao::AdminSubmember.Ctx(ctx).Where(cols.Id, row->Id).Update(change);
        });
    });
}

// Does not map database errors itself; UpdatePwd wraps the call in db::Mapped for that.
entity::AdminSubmember sSubmember::Get(model::Context& ctx, int64_t id) {
    return dao::AdminSubmember.Ctx(ctx)
        .Where(dao::AdminSubmember.Columns().Id, id)
        .One<entity::AdminSubmember>();
}

void sSubmember::UpdateProfile(model::Context& ctx, int64_t id,
                               const input::AdminMemberUpdateProfileInp& in) {
    do_::AdminSubmember change;
    // The input holds the mobile as a number and the column as text: 5551234 becomes "5551234".
    if (in.Mobile) change.Mobile = std::to_string(*in.Mobile);
    change.Email = in.Email;
    change.Realname = in.Realname;
    change.Sex = in.Sex;
    UpdateExisting(ctx, id, change);
}

void sSubmember::UpdateAvatar(model::Context& ctx, int64_t id, std::string_view avatar) {
    do_::AdminSubmember change;
    change.Avatar = std::string(avatar);
    UpdateExisting(ctx, id, change);
}

void sSubmember::UpdatePwd(model::Context& ctx, int64_t id, std::string_view oldPassword,
                           std::string_view newPassword) {
    entity::AdminSubmember row = db::Mapped([&] { return Get(ctx, id); });
    // The old password is checked before the rules for the new one, so a wrong old password is
    // what gets reported when both fail. Only Mismatch is refused; other results of Verify let the
    // change go on.
    if (password::Verify(oldPassword, row.PasswordHash, row.Salt) == password::Check::Mismatch)
        throw xerror::OLD_PASSWORD_ERROR;
    utils::auth::RequireNewPassword(newPassword);
    do_::AdminSubmember change;
    change.PasswordHash = password::Hash(newPassword);
    change.Salt = "";
    db::Mapped([&] { Write(ctx, id, change); });
}

std::vector<entity::AdminSubmemberShop> sSubmembershop::GetAllBindShop(model::Context& ctx, int64_t subId) {
    return dao::AdminSubmemberShop.Ctx(ctx)
        .Where(dao::AdminSubmemberShop.Columns().SubmemberId, subId)
        .All<entity::AdminSubmemberShop>();
}

// Returns a single binding even if GetAllBindShop would list several; Login takes the shop from
// here.
entity::AdminSubmemberShop sSubmembershop::Get(model::Context& ctx, int64_t subId) {
    return dao::AdminSubmemberShop.Ctx(ctx)
        .Where(dao::AdminSubmemberShop.Columns().SubmemberId, subId)
        .One<entity::AdminSubmemberShop>();
}

}  // namespace logic::admin
