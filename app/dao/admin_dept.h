// The accessor of `admin_dept` (departments of the console, a tree) and its one instance. The generated part is
// app/dao/internal/admin_dept.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/dao/internal/admin_dept.h"
#include "app/model/context.h"

namespace dao {

class AdminDeptDao : public internal::AdminDeptDao {
public:
    // Whether no other department has the name: `id` greater than 0 leaves that row out, and
    // an owner greater than 0 counts only that merchant's departments. A database error comes
    // back as the plain error "sql执行异常: <database text>".
    bool IsUniqueName(model::Context& ctx, int64_t id, std::string_view name, int64_t owner) const;
    // Whether department `id` belongs to the merchant account `owner`. A database error comes
    // back mapped (2203).
    bool IsOwnedBy(model::Context& ctx, int64_t id, int64_t owner) const;
};

extern AdminDeptDao AdminDept;

}  // namespace dao
