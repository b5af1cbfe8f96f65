// The accessor of `mall_stockchange_log` (stock changes) and its one instance. The generated part is
// app/dao/internal/mall_stockchange_log.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_stockchange_log.h"

namespace dao {

class MallStockchangeLogDao : public internal::MallStockchangeLogDao {};

extern MallStockchangeLogDao MallStockchangeLog;

}  // namespace dao
