/*
 * Both checks go through one function and differ only in the column they pass; it narrows the
 * query to an owner first, then looks for another row with the value.
 */
#include "app/dao/admin_post.h"

#include "app/dao/helpers.h"
#include "db/error.h"

namespace dao {
namespace {

bool Unique(model::Context& ctx, int64_t id, std::string_view column, std::string_view value, int64_t owner) {
    return db::Wrapped([&] {
        db::Model q = AdminPost.Ctx(ctx);
        // Assigning the result back to q carries the owner filter into the check below.
        if (owner > 0) q = q.Where(AdminPost.Columns().MemberId, owner);
        return detail::NoOtherRowWith(q, id, column, value);
    });
}

}  // namespace

bool AdminPostDao::IsUniqueName(model::Context& ctx, int64_t id, std::string_view name, int64_t owner) const {
    return Unique(ctx, id, Columns().Name, name, owner);
}

bool AdminPostDao::IsUniqueCode(model::Context& ctx, int64_t id, std::string_view code, int64_t owner) const {
    return Unique(ctx, id, Columns().Code, code, owner);
}

}  // namespace dao
