// The accessor of `mall_sku_tax` (tax rate of a SKU per destination country and state) and its
// one instance. The generated part is app/dao/internal/mall_sku_tax.h; the hand-written queries
// of this table go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_sku_tax.h"
#include "app/model/context.h"

namespace dao {

class MallSkuTaxDao : public internal::MallSkuTaxDao {
public:
    void DeleteSkuTaxFromGoodsId(model::Context& ctx, int64_t goodId) const;
};

extern MallSkuTaxDao MallSkuTax;

}  // namespace dao
