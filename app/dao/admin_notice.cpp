/*
 * Checks a title by handing a context-bound query and the title column to a shared helper.
 */
#include "app/dao/admin_notice.h"

#include "app/dao/helpers.h"

namespace dao {

bool AdminNoticeDao::IsUniqueTitle(model::Context& ctx, int64_t id, std::string_view title) const {
    return detail::IsUniqueValue(Ctx(ctx), id, Columns().Title, title);
}

}  // namespace dao
