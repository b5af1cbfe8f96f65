// The accessor of `mall_order_items` (lines of an order) and its one instance. The generated part is
// app/dao/internal/mall_order_items.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order_items.h"

namespace dao {

class MallOrderItemsDao : public internal::MallOrderItemsDao {};

extern MallOrderItemsDao MallOrderItems;

}  // namespace dao
