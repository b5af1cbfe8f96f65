// The accessor of `mall_prepay` (prepay credentials, one per order placement) and its one instance. The generated part is
// app/dao/internal/mall_prepay.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_prepay.h"

namespace dao {

class MallPrepayDao : public internal::MallPrepayDao {};

extern MallPrepayDao MallPrepay;

}  // namespace dao
