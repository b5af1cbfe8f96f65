/*
 * Guards the SKU tax table by shop: the open operations first run SkuOfShop on the requested SKU
 * and only then call the MallSkuTax service, so a SKU of another shop is refused before its rates
 * are read or written. Update alone skips this, as it returns a fixed answer.
 */
#include "app/controller/adminController/taxrate.h"

#include "app/controller/adminController/base.h"
#include "app/middleware/middleware.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// The SKU must be one of the caller's shop: NO_DATA when unknown, NO_PERMISSION_SHOP when
// another shop's.
void SkuOfShop(model::Context& ctx, int64_t skuId) {
    int64_t shopId = GetShopId(ctx);
    // For a caller of shop 7, a SKU whose ShopId is 9 throws here and the calling operation stops.
    if (service::admin::MallSkuTax().GetSkuInfo(ctx, skuId).ShopId != shopId) throw xerror::NO_PERMISSION_SHOP;
}

}  // namespace

service::admin::SkuTaxWriteRes taxRate::Create(model::Context& ctx, const adminForm::TaxRateCreateReq& req) {
    SkuOfShop(ctx, req.SkuId);
    // Tested after the shop check, so another shop's SKU is refused as such even when the country
    // is CN.
    if (req.CountryCode == "CN") throw xerror::CHINA_TAX_RATE_FORBIDDEN;
    // The values go by position: id, SKU, country, state, tax. The other calls keep this order.
    return service::admin::MallSkuTax().Create(ctx, {req.Id, req.SkuId, req.CountryCode, req.StateCode, req.Tax});
}

service::admin::SkuTaxReadRes taxRate::Read(model::Context& ctx, const adminForm::TaxRateReadReq& req) {
    SkuOfShop(ctx, req.SkuId);
    return service::admin::MallSkuTax().Read(ctx, {0, req.SkuId, req.CountryCode, "", 0});
}

std::vector<service::admin::SkuTaxRate> taxRate::RateList(model::Context& ctx, const adminForm::TaxRateListReq& req) {
    SkuOfShop(ctx, req.SkuId);
    return service::admin::MallSkuTax().SkuTaxRateList(ctx, {0, req.SkuId, "", "", 0});
}

service::admin::SkuTaxRate taxRate::GetRate(model::Context& ctx, const adminForm::TaxRateGetReq& req) {
    SkuOfShop(ctx, req.SkuId);
    return service::admin::MallSkuTax().GetTaxRateById(ctx, {req.Id, req.SkuId, "", "", 0});
}

service::admin::SkuTaxWriteRes taxRate::Update(model::Context& ctx, const adminForm::TaxRateUpdateReq&) {
    // Returned as an ordinary result with code 10000, not thrown; the text follows the caller's
    // locale.
    return {10000, xerror::Localize(middleware::GetLocale(ctx), "暂时关闭功能")};
}

service::admin::SkuTaxWriteRes taxRate::Delete(model::Context& ctx, const adminForm::TaxRateDeleteReq& req) {
    SkuOfShop(ctx, req.SkuId);
    return service::admin::MallSkuTax().Delete(ctx, {req.Id, req.SkuId, req.CountryCode, req.StateCode, 0});
}

}  // namespace adminController
