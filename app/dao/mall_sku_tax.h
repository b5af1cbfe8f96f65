// The accessor of `mall_sku_tax` (tax rate of a SKU per destination country and state) and its one instance. The generated part is
// app/dao/internal/mall_sku_tax.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_sku_tax.h"

namespace dao {

class MallSkuTaxDao : public internal::MallSkuTaxDao {};

extern MallSkuTaxDao MallSkuTax;

}  // namespace dao
