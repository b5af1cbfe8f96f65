// The accessor of `mall_order_waybill_express` (courier tracking numbers of an order) and its one instance. The generated part is
// app/dao/internal/mall_order_waybill_express.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order_waybill_express.h"

namespace dao {

class MallOrderWaybillExpressDao : public internal::MallOrderWaybillExpressDao {};

extern MallOrderWaybillExpressDao MallOrderWaybillExpress;

}  // namespace dao
