// The accessor of `mall_payment_backs` (payment notifications received (unused)) and its one instance. The generated part is
// app/dao/internal/mall_payment_backs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_payment_backs.h"

namespace dao {

class MallPaymentBacksDao : public internal::MallPaymentBacksDao {};

extern MallPaymentBacksDao MallPaymentBacks;

}  // namespace dao
