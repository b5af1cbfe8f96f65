// The accessor of `mall_warehouse` (warehouses of a shop) and its one instance. The generated part is
// app/dao/internal/mall_warehouse.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_warehouse.h"

namespace dao {

class MallWarehouseDao : public internal::MallWarehouseDao {};

extern MallWarehouseDao MallWarehouse;

}  // namespace dao
