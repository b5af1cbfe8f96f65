// The accessor of `mall_after_sales` (after-sale (refund) cases) and its one instance. The generated part is
// app/dao/internal/mall_after_sales.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_after_sales.h"

namespace dao {

class MallAfterSalesDao : public internal::MallAfterSalesDao {};

extern MallAfterSalesDao MallAfterSales;

}  // namespace dao
