// The accessor of `sys_resource_groups` (API resource groups) and its one instance. The generated part is
// app/dao/internal/sys_resource_groups.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/dao/internal/sys_resource_groups.h"
#include "app/model/context.h"

namespace dao {

class SysResourceGroupsDao : public internal::SysResourceGroupsDao {
public:
    // The id of a group with this title, 0 when there is none. A database failure is the
    // plain error "sql执行异常: ...".
    int64_t IsUniqueTitle(model::Context& ctx, std::string_view title) const;
};

extern SysResourceGroupsDao SysResourceGroups;

}  // namespace dao
