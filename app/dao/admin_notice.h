// The accessor of `admin_notice` (notices that merchants read in the console) and its one instance. The generated part is
// app/dao/internal/admin_notice.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/dao/internal/admin_notice.h"
#include "app/model/context.h"

namespace dao {

class AdminNoticeDao : public internal::AdminNoticeDao {
public:
    // Whether no other notice (of any shop) has the title: `id` greater than 0 leaves that row
    // out. A database error comes back as the plain error "sql执行异常: <database text>".
    bool IsUniqueTitle(model::Context& ctx, int64_t id, std::string_view title) const;
};

extern AdminNoticeDao AdminNotice;

}  // namespace dao
