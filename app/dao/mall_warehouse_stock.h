// The accessor of `mall_warehouse_stock` (stock of a SKU in a warehouse) and its one instance. The generated part is
// app/dao/internal/mall_warehouse_stock.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_warehouse_stock.h"

namespace dao {

class MallWarehouseStockDao : public internal::MallWarehouseStockDao {};

extern MallWarehouseStockDao MallWarehouseStock;

}  // namespace dao
