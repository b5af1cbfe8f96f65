// The accessor of `sys_resources` (API resources (one per route of the server)) and its one instance. The generated part is
// app/dao/internal/sys_resources.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_resources.h"

namespace dao {

class SysResourcesDao : public internal::SysResourcesDao {};

extern SysResourcesDao SysResources;

}  // namespace dao
