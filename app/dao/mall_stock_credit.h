// The accessor of `mall_stock_credit` (units owed to the stock pool by a committed refund: written in the refund's transaction, removed once the pool has them (a minute job adds those left behind)) and its one instance. The generated part is
// app/dao/internal/mall_stock_credit.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_stock_credit.h"

namespace dao {

class MallStockCreditDao : public internal::MallStockCreditDao {};

extern MallStockCreditDao MallStockCredit;

}  // namespace dao
