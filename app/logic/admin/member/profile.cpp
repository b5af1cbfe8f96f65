// The own profile, passwords, account views and lists and the console start information of
// sMember.
#include <string>

#include "app/dao/admin_member_post.h"
#include "app/dao/admin_member.h"
#include "app/logic/admin/member/accounts.h"
#include "app/logic/admin/member/member.h"
#include "app/model/do/admin_member.h"
#include "app/service/admin/dept.h"
#include "app/service/admin/member_post.h"
#include "app/service/admin/notice.h"
#include "app/service/admin/submember.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/password/password.h"
#include "app/utils/auth.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The caller's own merchant account: NO_DATA without one.
int64_t OwnAccount(model::Context& ctx) {
    // A missing user counts as id 0, so the one test below refuses it together with ids that are
    // not positive.
    int64_t id = ctx.User ? ctx.User->Id : 0;
    if (id <= 0) throw xerror::NO_DATA;
    return id;
}

// UpdateAccount does not look at how many rows it changed, so without this check a write to a
// missing account would pass as a success. Only the id column is read, as the row itself is not
// needed.
void RequireAccount(model::Context& ctx, int64_t id) {
    const auto& c = dao::AdminMember.Columns();
    bool found = db::Mapped([&] {
                     return dao::AdminMember.Ctx(ctx).Where(c.Id, id).Fields(c.Id).Value<int64_t>();
                 }).has_value();
    if (!found) throw xerror::NO_DATA;
}

// The shared write path of the profile, avatar and password changes. It takes change by value, so
// the time stamp goes into its own copy, and callers fill in just the fields they mean to change.
void UpdateAccount(model::Context& ctx, int64_t id, do_::AdminMember change) {
    change.UpdatedAt = utility::DateTime::Now();
    db::Mapped([&] { dao::AdminMember.Ctx(ctx).Where(dao::AdminMember.Columns().Id, id).Update(change); });
}

adminForm::PortalConfig HomePortal() {
    adminForm::PortalConfigContent content;
    content.id = 1;
    content.x = 0;
    content.y = 0;
    content.w = 3;
    content.h = 262;
    content.i = 1;
    content.key = "kuaijierukou";
    content.isShowTitle = "N";
    content.isAllowDrag = false;
    content.name = "快捷入口";
    content.type = "smallPage";
    content.url = "dashboard/portal/CommonUse";
    content.options = {adminForm::PortalConfigContentOptions{true, "", 1}};
    content.moved = true;

    adminForm::PortalConfig portal;
    portal.id = "4ae60dd1debe462096698e1da993317a";
    portal.name = "首页";
    portal.code = "6c297eb4651940edbb45c87c75be00d7";
    portal.applicationRange = "U";
    portal.isDefault = "Y";
    portal.resourceId = "1";
    portal.systemDefinedId = "app1";
    // The portal's content field is text, so the list with its single tile is stored as a JSON
    // string inside the portal.
    portal.content = rec::ToJson(std::vector<adminForm::PortalConfigContent>{content}).dump();
    return portal;
}

}  // namespace

void sMember::UpdateProfile(model::Context& ctx, const input::AdminMemberUpdateProfileInp& in) {
    int64_t id = OwnAccount(ctx);
    RequireAccount(ctx, id);
    do_::AdminMember change;
    // An absent number leaves change.Mobile unset, while the three fields below are handed over as
    // they came in.
    if (in.Mobile) change.Mobile = std::to_string(*in.Mobile);
    change.Email = in.Email;
    change.Realname = in.Realname;
    change.Sex = in.Sex;
    UpdateAccount(ctx, id, change);
}

void sMember::UpdateAvatar(model::Context& ctx, std::string_view avatar) {
    int64_t id = OwnAccount(ctx);
    RequireAccount(ctx, id);
    do_::AdminMember change;
    change.Avatar = std::string(avatar);
    UpdateAccount(ctx, id, change);
}

void sMember::UpdatePwd(model::Context& ctx, int64_t id, std::string_view oldPassword,
                        std::string_view newPassword) {
    entity::AdminMember row = Get(ctx, id);
    // Only Mismatch is refused; every other result of Verify counts as the right password.
    if (password::Verify(oldPassword, row.PasswordHash, row.Salt) == password::Check::Mismatch)
        throw xerror::OLD_PASSWORD_ERROR;
    utils::auth::RequireNewPassword(newPassword);
    do_::AdminMember change;
    change.PasswordHash = password::Hash(newPassword);
    // Hash is given no salt, so the one in the row does not belong to the new hash. Verify reads
    // both columns together, which is why they must change in the same update.
    change.Salt = "";
    UpdateAccount(ctx, id, change);
}

void sMember::ResetPwd(model::Context& ctx, std::string_view pass, int64_t id) {
    utils::auth::RequireNewPassword(pass);
    // No row is loaded here as in UpdatePwd, so the account's existence needs its own check before
    // the write.
    RequireAccount(ctx, id);
    do_::AdminMember change;
    change.PasswordHash = password::Hash(pass);
    change.Salt = "";
    UpdateAccount(ctx, id, change);
}

input::UniqueModel sMember::EmailUnique(model::Context& ctx, std::string_view email, int64_t id) {
    return {dao::AdminMember.IsUniqueEmail(ctx, id, email)};
}

input::UniqueModel sMember::MobileUnique(model::Context& ctx, std::string_view mobile, int64_t id) {
    return {dao::AdminMember.IsUniqueMobile(ctx, id, mobile)};
}

input::UniqueModel sMember::NameUnique(model::Context& ctx, std::string_view username, int64_t id) {
    return {dao::AdminMember.IsUniqueName(ctx, id, username)};
}

input::MaxSortModel sMember::MaxSort(model::Context&, int64_t) { return {10}; }

std::optional<input::AdminMemberViewModel> sMember::View(model::Context& ctx, int64_t id) {
    return db::Mapped([&] {
        return dao::AdminMember.Ctx(ctx)
            .Where(dao::AdminMember.Columns().Id, id)
            .First<input::AdminMemberViewModel>();
    });
}

std::pair<std::vector<input::AdminMemberListModel>, int64_t> sMember::List(
    model::Context& ctx, const input::AdminMemberListInp& in) {
    return db::Mapped([&] {
        auto q = accounts::Filter(dao::AdminMember.Ctx(ctx), in);
        // Counted before paging is applied: with 45 matches and a Limit of 20, the page has at
        // most 20 rows and total is 45.
        int64_t total = q.Count();
        std::vector<input::AdminMemberListModel> out;
        // Ordering by id gives the pages a fixed sequence; without it a row could show up on two
        // pages or on none.
        for (auto& row : q.OrderDesc("id").Page(in.Page, in.Limit).All<input::AdminMemberViewModel>()) {
            // The row is moved into item first, so the lookups below must read item.Row and not
            // row. They run once per listed row, which makes their number grow with in.Limit.
            input::AdminMemberListModel item{std::move(row), "", ""};
            item.DeptName = accounts::DeptName(ctx, item.Row.Account.DeptId);
            item.RoleName = accounts::RoleName(ctx, item.Row.Role);
            out.push_back(std::move(item));
        }
        return std::pair{std::move(out), total};
    });
}

entity::AdminMember sMember::Get(model::Context& ctx, int64_t id) {
    return db::Mapped([&] {
        return dao::AdminMember.Ctx(ctx).Where(dao::AdminMember.Columns().Id, id).One<entity::AdminMember>();
    });
}

adminForm::MemberInfoRes sMember::LoginMemberInfo(model::Context& ctx, int64_t shopId) {
    adminForm::MemberInfoRes out;
    out.sysNoticeList = service::admin::Notice().AllByShopId(ctx, shopId, "1");
    out.defaultPortalConfig = {HomePortal()};
    // The user's portal list starts as a copy of the default one, so both hold the same single
    // portal.
    out.userPortalConfig = out.defaultPortalConfig;
    out.permissions = {"*:*:*"};
    out.roles = {"admin"};
    // Without a signed-in user, out.user keeps its default value and the call still succeeds.
    if (ctx.User) out.user = *ctx.User;
    return out;
}

input::AdminMemberProfileModel sMember::Profile(model::Context& ctx) {
    input::AdminMemberProfileModel out;
    int64_t subId = ctx.User ? ctx.User->SubMemberId : 0;
    // Tested before the merchant account: a caller with SubMemberId 7 gets SubUser and returns
    // here, even if ctx.User->Id is set too.
    if (subId > 0) {
        out.SubUser = service::admin::Submember().View(ctx, subId);
        return out;
    }
    out.User = View(ctx, OwnAccount(ctx));
    // Everything below dereferences out.User, so this test has to stay ahead of it.
    if (!out.User) throw xerror::NO_DATA;
    out.SysDept = service::admin::Dept().View(ctx, out.User->Account.DeptId);
    // Database errors of the three lookups leave in mapped form, as they do from View, which has
    // its own Mapped.
    db::Mapped([&] {
        out.SysRoles = accounts::RolesWithId(ctx, out.User->Role);
        out.RoleGroup = accounts::RoleName(ctx, out.User->Role);
        out.PostGroup = accounts::FirstPostName(ctx, out.User->Id);
    });
    return out;
}

input::AdminAccountLinks sMember::Links(model::Context& ctx, int64_t postOwner, int64_t holderId,
                                        std::optional<int64_t> role) {
    input::AdminAccountLinks out;
    db::Mapped([&] {
        out.Posts = accounts::Posts(ctx, postOwner);
        out.Roles = accounts::AllRoles(ctx);
    });
    // A sub-account's view names its merchant as the owner of the posts on offer.
    int32_t kind = postOwner > 0 ? dao::kPostOfSubMember : dao::kPostOfMerchant;
    // With postOwner 12 and holderId 30, the posts on offer are those of 12 and PostIds are those
    // held by sub-account 30. With postOwner 0, the same 30 is looked up as a merchant. A holderId
    // of 0 leaves PostIds empty.
    if (holderId > 0) out.PostIds = service::admin::MemberPost().GetMemberByIds(ctx, kind, holderId);
    // An account has one role, but the field is a list, so it gets one element; without a role it
    // stays empty.
    if (role) out.RoleIds = {*role};
    return out;
}

}  // namespace logic::admin
