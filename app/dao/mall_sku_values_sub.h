// The accessor of `mall_sku_values_sub` (per-view texts of a property value) and its one instance. The generated part is
// app/dao/internal/mall_sku_values_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_sku_values_sub.h"

namespace dao {

class MallSkuValuesSubDao : public internal::MallSkuValuesSubDao {};

extern MallSkuValuesSubDao MallSkuValuesSub;

}  // namespace dao
