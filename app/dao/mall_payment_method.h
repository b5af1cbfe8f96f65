// The accessor of `mall_payment_method` (payment methods offered) and its one instance. The generated part is
// app/dao/internal/mall_payment_method.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_payment_method.h"

namespace dao {

class MallPaymentMethodDao : public internal::MallPaymentMethodDao {};

extern MallPaymentMethodDao MallPaymentMethod;

}  // namespace dao
