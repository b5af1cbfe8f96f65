// The accessor of `sys_resources` (API resources (one per route of the server)) and its one instance. The
// generated part is app/dao/internal/sys_resources.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/dao/internal/sys_resources.h"
#include "app/model/context.h"

namespace dao {

class SysResourcesDao : public internal::SysResourcesDao {
public:
    // True when no resource has this path (whatever its method). A database failure is the
    // plain error "sql执行异常: ...".
    bool IsUniquePath(model::Context& ctx, std::string_view path) const;
    // The id of the resource with this path, 0 when there is none; failures as above.
    int64_t GetIdByPath(model::Context& ctx, std::string_view path) const;
};

extern SysResourcesDao SysResources;

}  // namespace dao
