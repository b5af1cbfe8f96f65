// The accessor of `mall_recharge_slip` (recharges of a shop's funds) and its one instance. The generated part is
// app/dao/internal/mall_recharge_slip.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_recharge_slip.h"

namespace dao {

class MallRechargeSlipDao : public internal::MallRechargeSlipDao {};

extern MallRechargeSlipDao MallRechargeSlip;

}  // namespace dao
