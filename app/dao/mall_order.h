// The accessor of `mall_order` (orders, one row per shop order) and its one instance. The generated part is
// app/dao/internal/mall_order.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order.h"

namespace dao {

class MallOrderDao : public internal::MallOrderDao {};

extern MallOrderDao MallOrder;

}  // namespace dao
