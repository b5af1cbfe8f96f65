// Registration, the account edit and the e-mail code step of sMember.
#include <string>

#include "app/dao/admin_member_post.h"
#include "app/dao/admin_member.h"
#include "app/logic/admin/member/accounts.h"
#include "app/logic/admin/member/email_code.h"
#include "app/logic/admin/member/member.h"
#include "app/model/do/admin_member.h"
#include "app/model/entity/admin_member.h"
#include "app/service/admin/member_post.h"
#include "app/service/admin/shop.h"
#include "app/service/admin/email.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "db/error.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/password/password.h"
#include "app/utils/auth.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The order decides which error is reported when several values are taken: user name, then mobile,
// then e-mail. An empty mobile or e-mail is not checked, so many accounts may leave them blank.
// The user name has no such exemption, and both callers refuse an empty one beforehand.
void CheckUnique(model::Context& ctx, int64_t id, const std::string& username, const std::string& mobile,
                 const std::string& email) {
    if (!dao::AdminMember.IsUniqueName(ctx, id, username)) throw xerror::ACCOUNT_EXIST;
    if (!mobile.empty() && !dao::AdminMember.IsUniqueMobile(ctx, id, mobile)) throw xerror::PHONE_EXIST;
    if (!email.empty() && !dao::AdminMember.IsUniqueEmail(ctx, id, email)) throw xerror::EMAIL_EXIST;
}

// The first shop of a new account, with its default view, main domain and warehouse.
void AddFirstShop(model::Context& ctx, int64_t accountId) {
    entity::MallShops shop;
    shop.UserId = accountId;
    shop.Title = "我的店铺";
    shop.Logo = cfgutil::Get("tarvo.defaultShopLogo");
    shop.Address = "中国";
    shop.CreateTime = utility::DateTime::Now();
    service::admin::Shop().Add(ctx, shop);
}

}  // namespace

void sMember::EmailVerify(model::Context& ctx, std::string_view email) {
    dao::Shop shop;
    try {
        // Shop 1 supplies the mail settings for every verification mail, whoever the recipient is.
        shop = service::admin::Shop().GetFullShopInfoByShopId(ctx, 1);
    } catch (const xerror::Error& e) {
        // Only a missing shop gets its own error; other errors pass on unchanged.
        if (e == xerror::NO_DATA) throw xerror::SHOP_DOES_NOT_EXIST;
        throw;
    }
    // Tested before the code is made, so no code is created for a mail that has no sender
    // settings.
    if (!shop.EmailSetter) throw xerror::EMAIL_SETTER_WRONG;
    mailservice::Message mail;
    mail.To = {std::string(email)};
    mail.Subject = "Verify Email";
    mail.Body = "Your verification code is:\n\n" + NewEmailCode(email);
    service::admin::SendShopMail(mail, shop.MallShops);
}

// The request is checked in full, the e-mail code last, before the transaction opens. The code is
// only checked at that point; it is used up inside the transaction, after the account and its shop
// have been added.
void sMember::Register(model::Context& ctx, const input::AdminMemberNewEditInp& in) {
    if (in.Username.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    // A registration always makes a new row: an id from the request plays no part.
    CheckUnique(ctx, 0, in.Username, in.Mobile, in.Email);
    if (in.Code.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    utils::auth::RequireNewPassword(in.Password);
    CheckEmailCode(ctx, in.Email, in.Code);

    input::AdminMemberNewAddInp row{in, password::Hash(in.Password), "", utility::DateTime::Now()};
    // The row starts as a copy of the request, so its id must be cleared here to agree with the 0
    // given to the uniqueness check.
    row.Inp.Id = 0;
    dao::AdminMember.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        int64_t id = db::Mapped([&] { return dao::AdminMember.Ctx(ctx).InsertAndGetId(row); });
        if (id > 0) AddFirstShop(ctx, id);
        // Used up only together with the account it made.
        UseEmailCode(in.Email, in.Code);
    });
}

// Creates an account when the id is 0 or less, otherwise updates that row. Only an administrator
// can choose the id: if merchant 7 sends id 12, or 0 to create one, the id becomes 7 and row 7 is
// updated, with its role and posts left as they were.
void sMember::Edit(model::Context& ctx, const input::AdminMemberEditInp& req) {
    input::AdminMemberEditInp in = req;
    // Calls without a request (the installer, commands) act with the administrator's rights.
    bool admin = !ctx.User && !ctx.Request;
    if (!admin) {
        // Reached with a request but no signed-in user, since a call with neither has already
        // counted as administrator.
        if (!ctx.User || ctx.User->Id == 0) throw xerror::Error(61, "Not Authorized");
        // A staff sub-account has no merchant account of its own to edit.
        if (ctx.User->SubMemberId > 0) throw xerror::NO_PERMISSION;
        admin = ctx.User->Role == 1;
        // Must come before the password and uniqueness checks, which both depend on the final id.
        if (!admin) in.Id = ctx.User->Id;
    }
    if (in.Username.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    // A new account needs a password; an update without one keeps the stored one.
    if (in.Id <= 0 || !in.Password.empty()) utils::auth::RequireNewPassword(in.Password);
    CheckUnique(ctx, in.Id, in.Username, in.Mobile, in.Email);

    const auto& cols = dao::AdminMember.Columns();
    dao::AdminMember.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        do_::AdminMember row = accounts::EditableColumns<do_::AdminMember>(in);
        row.Role = in.Role;
        row.UpdatedAt = utility::DateTime::Now();
        if (in.Id <= 0) {
            row.CreatedAt = row.UpdatedAt;
            row.PasswordHash = password::Hash(in.Password);
            // Login accepts an empty salt only beside a hash that starts with $argon2id$, so hash
            // and salt are set together here and in the update.
            row.Salt = "";
            if (in.Birthday) row.Birthday = in.Birthday;
            int64_t id = db::Mapped([&] { return dao::AdminMember.Ctx(ctx).InsertAndGetId(row); });
            // The post links need the new account's id, so they follow the insert.
            service::admin::MemberPost().UpdatePostIds(ctx, dao::kPostOfMerchant, id, in.PostIds);
            if (id > 0) AddFirstShop(ctx, id);
            return;
        }
        // This read serves two purposes: no value stops the edit with NO_DATA, and the role found
        // is put back for callers who are not administrators.
        auto current = db::Mapped([&] {
            return dao::AdminMember.Ctx(ctx).Where(cols.Id, in.Id).Fields(cols.Role).Value<int64_t>();
        });
        if (!current) throw xerror::NO_DATA;
        if (!in.Password.empty()) {
            row.PasswordHash = password::Hash(in.Password);
            row.Salt = "";
        }
        // The requested role was copied into the row above; without this line a merchant could
        // change their own role.
        if (!admin) row.Role = *current;
        db::Data change = db::DataOf(row);
        // An update writes the birthday even when the request has none, while the insert sets it
        // only when given.
        change.Set(cols.Birthday, db::Value(in.Birthday));
        db::Mapped([&] { return dao::AdminMember.Ctx(ctx).Where(cols.Id, in.Id).Update(change); });
        if (admin) service::admin::MemberPost().UpdatePostIds(ctx, dao::kPostOfMerchant, in.Id, in.PostIds);
    });
}

}  // namespace logic::admin
