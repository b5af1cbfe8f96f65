// The accessor of `sys_resource_group_apis` (which API resources a resource group contains) and its one instance. The generated part is
// app/dao/internal/sys_resource_group_apis.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_resource_group_apis.h"

namespace dao {

class SysResourceGroupApisDao : public internal::SysResourceGroupApisDao {};

extern SysResourceGroupApisDao SysResourceGroupApis;

}  // namespace dao
