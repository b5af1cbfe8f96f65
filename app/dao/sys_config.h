// The accessor of `sys_config` (system configuration records) and its one instance. The generated part is
// app/dao/internal/sys_config.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_config.h"

namespace dao {

class SysConfigDao : public internal::SysConfigDao {};

extern SysConfigDao SysConfig;

}  // namespace dao
