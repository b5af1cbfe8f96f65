// The accessor of `mall_push_order_logs` (exchanges with the sourcing platform about orders) and its one instance. The generated part is
// app/dao/internal/mall_push_order_logs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_push_order_logs.h"

namespace dao {

class MallPushOrderLogsDao : public internal::MallPushOrderLogsDao {};

extern MallPushOrderLogsDao MallPushOrderLogs;

}  // namespace dao
