// sMallSkuTax: the SKU tax table mall_sku_tax as the console keeps it.
#pragma once

#include "app/service/admin/skutax.h"

namespace logic::admin {

// Declares the tax rate operations of a SKU, with no state of its own. Most methods share the one
// input type SkuTaxInp but read different fields of it: Create, Read and CheckDataExist go by SKU
// and country, GetTaxRateById and Delete by row id with the SKU as a cross-check.
class sMallSkuTax : public service::admin::IMallSkuTax {
public:
    service::admin::SkuTaxWriteRes Create(model::Context& ctx, const service::admin::SkuTaxInp& in) override;
    service::admin::SkuTaxReadRes Read(model::Context& ctx, const service::admin::SkuTaxInp& in) override;
    std::vector<service::admin::SkuTaxRate> SkuTaxRateList(model::Context& ctx,
                                                           const service::admin::SkuTaxInp& in) override;
    service::admin::SkuTaxRate GetTaxRateById(model::Context& ctx, const service::admin::SkuTaxInp& in) override;
    service::admin::SkuTaxWriteRes Update(model::Context& ctx, const service::admin::SkuTaxInp& in) override;
    service::admin::SkuTaxWriteRes Delete(model::Context& ctx, const service::admin::SkuTaxInp& in) override;
    // Reads mall_skus, not the tax table; Create depends on it for the owner columns.
    service::admin::SkuOwner GetSkuInfo(model::Context& ctx, int64_t skuId) override;
    bool CheckDataExist(model::Context& ctx, const service::admin::SkuTaxInp& in) override;
};

}  // namespace logic::admin
