/*
 * Removes the tax rows of one good, whatever their SKU, country or state.
 */
#include "app/dao/mall_sku_tax.h"

#include "app/dao/helpers.h"

namespace dao {

void MallSkuTaxDao::DeleteSkuTaxFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteSkuTaxFromGoodsId error:");
}

}  // namespace dao
