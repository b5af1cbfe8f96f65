// The accessor of `sys_log_count` (the number of request-log rows, kept by the triggers of sys_log: per application, per console account for the console's rows (0 for the others), spread over 16 slots by row id so that concurrent writes of one application seldom wait on one row) and its one instance. The generated part is
// app/dao/internal/sys_log_count.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_log_count.h"

namespace dao {

class SysLogCountDao : public internal::SysLogCountDao {};

extern SysLogCountDao SysLogCount;

}  // namespace dao
