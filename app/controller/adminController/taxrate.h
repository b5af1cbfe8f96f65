// The console's SKU tax table, on SKUs of the caller's shop.
#pragma once

#include <vector>

#include "app/form/adminForm/taxrate.h"
#include "app/model/context.h"

namespace adminController {

struct taxRate {
    service::admin::SkuTaxWriteRes Create(model::Context& ctx, const adminForm::TaxRateCreateReq& req);
    service::admin::SkuTaxReadRes Read(model::Context& ctx, const adminForm::TaxRateReadReq& req);
    std::vector<service::admin::SkuTaxRate> RateList(model::Context& ctx, const adminForm::TaxRateListReq& req);
    service::admin::SkuTaxRate GetRate(model::Context& ctx, const adminForm::TaxRateGetReq& req);
    // Closed: answers without reading or writing anything.
    service::admin::SkuTaxWriteRes Update(model::Context& ctx, const adminForm::TaxRateUpdateReq& req);
    service::admin::SkuTaxWriteRes Delete(model::Context& ctx, const adminForm::TaxRateDeleteReq& req);
};

}  // namespace adminController
