// The accessor of `mall_benefit_code_order_logs` (uses of promotion codes by orders) and its one instance. The generated part is
// app/dao/internal/mall_benefit_code_order_logs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_benefit_code_order_logs.h"

namespace dao {

class MallBenefitCodeOrderLogsDao : public internal::MallBenefitCodeOrderLogsDao {};

extern MallBenefitCodeOrderLogsDao MallBenefitCodeOrderLogs;

}  // namespace dao
