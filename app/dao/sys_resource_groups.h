// The accessor of `sys_resource_groups` (API resource groups) and its one instance. The generated part is
// app/dao/internal/sys_resource_groups.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_resource_groups.h"

namespace dao {

class SysResourceGroupsDao : public internal::SysResourceGroupsDao {};

extern SysResourceGroupsDao SysResourceGroups;

}  // namespace dao
