#include "app/logic/admin/member/member.h"

#include "app/dao/admin_member.h"
#include "app/logic/admin/member/accounts.h"
#include "app/model/do/admin_member.h"
#include "app/model/entity/admin_member.h"
#include "app/service/admin/shop.h"
#include "db/error.h"
#include "internal/http/request.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The shop the account works in; 0 when it has none or the lookup fails.
int64_t ShopOf(model::Context& ctx, int64_t accountId) {
    try {
        return service::admin::Shop().Get(ctx, accountId).ShopId;
    } catch (const std::exception&) {
        return 0;
    }
}

// Runs f; any failure becomes its coded error as the data layer maps it.
template <class F>
decltype(auto) Coded(F&& f) {
    try {
        return f();
    } catch (const xerror::Error&) {
        throw;
    } catch (const std::exception&) {
        throw *xerror::ormError::Handle(std::current_exception());
    }
}

}  // namespace

input::AdminMemberLoginSignModel sMember::Login(model::Context& ctx, std::string_view username,
                                                std::string_view password, std::string_view, std::string_view,
                                                std::string_view) {
    const auto& cols = dao::AdminMember.Columns();
    auto row = db::Mapped([&] {
        return dao::AdminMember.Ctx(ctx)
            .Where(cols.Username, std::string(username))
            .First<entity::AdminMember>();
    });
    if (!row) throw xerror::USER_INFO_ERROR;
    // The older stored form needs its salt; an account without one cannot sign in.
    bool argon2 = row->PasswordHash.starts_with("$argon2id$");
    if (!argon2 && row->Salt.empty()) throw xerror::USER_INFO_ERROR;
    password::Check check = password::Verify(password, row->PasswordHash, row->Salt);
    if (check == password::Check::Mismatch) throw xerror::PASSWORD_ERROR;
    if (row->Status == "2") throw xerror::ACCOUNT_DISABLE_LOGIN;

    model::Identity user;
    user.Id = row->Id;
    user.ShopId = ShopOf(ctx, row->Id);
    user.Username = row->Username;
    user.RealName = row->Realname;
    user.Avatar = row->Avatar;
    user.Email = row->Email;
    user.Mobile = row->Mobile;
    user.VisitCount = row->VisitCount;
    user.LastTime = row->LastTime;
    user.LastIp = row->LastIp;
    user.Role = row->Role;
    return Coded([&] {
        return accounts::SignIn(ctx, std::move(user), [&](const std::string& authKey, int32_t now) {
            do_::AdminMember change;
            change.AuthKey = authKey;
            change.VisitCount = row->VisitCount + 1;
            change.LastTime = now;
            change.LastIp = ctx.Request ? ctx.Request->ClientIp() : std::string();
            // An older or weaker stored hash is replaced now that the password is known.
            if (check == password::Check::OkNeedsRehash) change.PasswordHash = password::Hash(password);
            dao::AdminMember.Ctx(ctx).Where(cols.Id, row->Id).Update(change);
        });
    });
}

}  // namespace logic::admin
