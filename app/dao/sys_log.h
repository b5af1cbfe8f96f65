// The accessor of `sys_log` (request log) and its one instance. The generated part is
// app/dao/internal/sys_log.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_log.h"

namespace dao {

class SysLogDao : public internal::SysLogDao {};

extern SysLogDao SysLog;

}  // namespace dao
