// The accessor of `mall_order_insured` (cargo insurance requests of orders) and its one instance. The generated part is
// app/dao/internal/mall_order_insured.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order_insured.h"

namespace dao {

class MallOrderInsuredDao : public internal::MallOrderInsuredDao {};

extern MallOrderInsuredDao MallOrderInsured;

}  // namespace dao
