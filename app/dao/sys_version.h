// The accessor of `sys_version` (schema versions applied) and its one instance. The generated part is
// app/dao/internal/sys_version.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_version.h"

namespace dao {

class SysVersionDao : public internal::SysVersionDao {};

extern SysVersionDao SysVersion;

}  // namespace dao
