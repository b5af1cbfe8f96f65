/*
 * Signs a merchant account in by username and password. Login reads the row, has the password
 * checked, builds the identity from the row and passes it to accounts::SignIn, which gets the
 * update of the row as a callback.
 */
#include "app/logic/admin/member/member.h"

#include "app/dao/admin_member.h"
#include "app/logic/admin/member/accounts.h"
#include "app/model/do/admin_member.h"
#include "app/model/entity/admin_member.h"
#include "app/service/admin/shop.h"
#include "db/error.h"
#include "utility/password/password.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// The shop the account works in; 0 when it has none or the lookup fails.
int64_t ShopOf(model::Context& ctx, int64_t accountId) {
    try {
        return service::admin::Shop().Get(ctx, accountId).ShopId;
    } catch (const std::exception&) {
        // A failed shop lookup does not stop the sign-in; the identity then carries shop 0.
        return 0;
    }
}

// Runs f; any failure becomes its coded error as the data layer maps it.
template <class F>
decltype(auto) Coded(F&& f) {
    try {
        return f();
    } catch (const xerror::Error&) {
        // An error that already has a code goes on unchanged and is not mapped again.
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
    // The row is dereferenced below without a test, so this call must not return for an empty one.
    password::Check check = accounts::CheckSignIn(row, password);

    model::Identity user;
    user.Id = row->Id;
    user.ShopId = ShopOf(ctx, row->Id);
    accounts::FillIdentity(user, *row);
    user.Role = row->Role;
    return Coded([&] {
        // The auth key and the time reach the row update only as arguments of this callback. It
        // reads row, not user, which has been moved from.
        return accounts::SignIn(ctx, std::move(user), [&](const std::string& authKey, int32_t now) {
            auto change = accounts::LoginChange<do_::AdminMember>(ctx, *row, authKey, now, check, password);
            dao::AdminMember.Ctx(ctx).Where(cols.Id, row->Id).Update(change);
        });
    });
}

}  // namespace logic::admin
