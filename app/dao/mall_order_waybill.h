// The accessor of `mall_order_waybill` (waybills obtained from the logistics partner) and its one instance. The generated part is
// app/dao/internal/mall_order_waybill.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order_waybill.h"

namespace dao {

class MallOrderWaybillDao : public internal::MallOrderWaybillDao {};

extern MallOrderWaybillDao MallOrderWaybill;

}  // namespace dao
