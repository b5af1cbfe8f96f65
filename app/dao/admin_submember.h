// The accessor of `admin_submember` (staff sub-accounts of a merchant) and its one instance. The generated part is
// app/dao/internal/admin_submember.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/dao/internal/admin_submember.h"
#include "app/model/context.h"

namespace dao {

class AdminSubmemberDao : public internal::AdminSubmemberDao {
public:
    // Whether no other sub-account has the value (merchant accounts do not count): `id` of 0
    // or less is a new row, a positive one is the row being edited and is left out. A database
    // error comes back as the plain error "sql执行异常: <database text>".
    bool IsUniqueName(model::Context& ctx, int64_t id, std::string_view username) const;
    bool IsUniqueEmail(model::Context& ctx, int64_t id, std::string_view email) const;
    bool IsUniqueMobile(model::Context& ctx, int64_t id, std::string_view mobile) const;
};

extern AdminSubmemberDao AdminSubmember;

}  // namespace dao
