// The accessor of `mall_payments` (payments (unused)) and its one instance. The generated part is
// app/dao/internal/mall_payments.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_payments.h"

namespace dao {

class MallPaymentsDao : public internal::MallPaymentsDao {};

extern MallPaymentsDao MallPayments;

}  // namespace dao
