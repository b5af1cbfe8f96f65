// The accessor of `mall_jifen_logs` (point movements of members (unused)) and its one instance. The generated part is
// app/dao/internal/mall_jifen_logs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_jifen_logs.h"

namespace dao {

class MallJifenLogsDao : public internal::MallJifenLogsDao {};

extern MallJifenLogsDao MallJifenLogs;

}  // namespace dao
