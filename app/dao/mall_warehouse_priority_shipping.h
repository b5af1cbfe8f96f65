// The accessor of `mall_warehouse_priority_shipping` (warehouse weights for priority shipping) and its one instance. The generated part is
// app/dao/internal/mall_warehouse_priority_shipping.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_warehouse_priority_shipping.h"

namespace dao {

class MallWarehousePriorityShippingDao : public internal::MallWarehousePriorityShippingDao {};

extern MallWarehousePriorityShippingDao MallWarehousePriorityShipping;

}  // namespace dao
