// The accessor of `mall_sku_values` (values of a property (such as red or large)) and its one instance. The generated part is
// app/dao/internal/mall_sku_values.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_sku_values.h"

namespace dao {

class MallSkuValuesDao : public internal::MallSkuValuesDao {};

extern MallSkuValuesDao MallSkuValues;

}  // namespace dao
