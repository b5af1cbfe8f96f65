/*
 * Checks whether a username, email or mobile is free by handing its column and value to one
 * helper. The id names the row to leave out, so an edited account does not clash with itself.
 */
#include "app/dao/admin_member.h"

#include "app/dao/helpers.h"

namespace dao {

bool AdminMemberDao::IsUniqueName(model::Context& ctx, int64_t id, std::string_view username) const {
    return detail::IsUniqueValue(Ctx(ctx), id, Columns().Username, username);
}

bool AdminMemberDao::IsUniqueEmail(model::Context& ctx, int64_t id, std::string_view email) const {
    return detail::IsUniqueValue(Ctx(ctx), id, Columns().Email, email);
}

bool AdminMemberDao::IsUniqueMobile(model::Context& ctx, int64_t id, std::string_view mobile) const {
    return detail::IsUniqueValue(Ctx(ctx), id, Columns().Mobile, mobile);
}

}  // namespace dao
