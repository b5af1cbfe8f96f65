// The accessor of `mall_benefit_code_order_items_logs` (order lines priced with a promotion code) and its one instance. The generated part is
// app/dao/internal/mall_benefit_code_order_items_logs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_code_order_items_logs.h"

namespace dao {

class MallBenefitCodeOrderItemsLogsDao : public internal::MallBenefitCodeOrderItemsLogsDao {};

extern MallBenefitCodeOrderItemsLogsDao MallBenefitCodeOrderItemsLogs;

}  // namespace dao
