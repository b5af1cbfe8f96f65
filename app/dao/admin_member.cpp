#include "app/dao/admin_member.h"

#include <string>

#include "db/error.h"

namespace dao {
namespace {

bool Unique(model::Context& ctx, int64_t id, std::string_view column, std::string_view value) {
    return db::Wrapped([&] {
        auto q = AdminMember.Ctx(ctx).Where(column, std::string(value));
        if (id > 0) q = q.WhereNot(AdminMember.Columns().Id, id);
        return !q.Fields(AdminMember.Columns().Id).Value<int64_t>().has_value();
    });
}

}  // namespace

bool AdminMemberDao::IsUniqueName(model::Context& ctx, int64_t id, std::string_view username) const {
    return Unique(ctx, id, Columns().Username, username);
}

bool AdminMemberDao::IsUniqueEmail(model::Context& ctx, int64_t id, std::string_view email) const {
    return Unique(ctx, id, Columns().Email, email);
}

bool AdminMemberDao::IsUniqueMobile(model::Context& ctx, int64_t id, std::string_view mobile) const {
    return Unique(ctx, id, Columns().Mobile, mobile);
}

}  // namespace dao
