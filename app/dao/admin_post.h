// The accessor of `admin_post` (posts (job positions) of the console) and its one instance. The generated part is
// app/dao/internal/admin_post.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/dao/internal/admin_post.h"
#include "app/model/context.h"

namespace dao {

class AdminPostDao : public internal::AdminPostDao {
public:
    // Whether no other post of the owning account (any account when `owner` is 0 or less) has
    // the name (code): `id` of 0 or less is a new post, a positive one the post being edited. A
    // database error comes back as the plain error "sql执行异常: <database text>".
    bool IsUniqueName(model::Context& ctx, int64_t id, std::string_view name, int64_t owner) const;
    bool IsUniqueCode(model::Context& ctx, int64_t id, std::string_view code, int64_t owner) const;
};

extern AdminPostDao AdminPost;

}  // namespace dao
