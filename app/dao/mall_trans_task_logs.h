// The accessor of `mall_trans_task_logs` (tokens used by translations, for charging shops) and its one instance. The generated part is
// app/dao/internal/mall_trans_task_logs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_trans_task_logs.h"

namespace dao {

class MallTransTaskLogsDao : public internal::MallTransTaskLogsDao {};

extern MallTransTaskLogsDao MallTransTaskLogs;

}  // namespace dao
