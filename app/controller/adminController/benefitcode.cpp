/*
 * Serves the promotion code calls by joining the request with the caller's shop id and handing
 * both to the service. The two country lists are the exception: they pass on the context alone.
 */
#include "app/controller/adminController/benefitcode.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/benefitcode.h"

namespace adminController {

using service::admin::BenefitCode;

adminForm::BenefitCodeAddRes benefitcode::Add(model::Context& ctx, const adminForm::BenefitCodeAddReq& req) {
    return {BenefitCode().Add(ctx, GetShopId(ctx), req)};
}

adminForm::BenefitCodeListRes benefitcode::List(model::Context& ctx,
                                                const adminForm::BenefitCodeListReq& req) {
    // Filled by position, so the order must match the fields of BenefitCodeListIn.
    service::admin::BenefitCodeListIn in{req.Page.page, req.Page.limit, req.Id, req.PromotionCode,
                                         GetShopId(ctx)};
    adminForm::BenefitCodeListRes res;
    // The service returns the rows and writes the total through its last argument, straight into
    // the reply.
    res.List = BenefitCode().List(ctx, in, res.Page.total_count);
    // Page and limit are set one by one; assigning a whole new Page here would wipe the total just
    // written.
    res.Page.page = req.Page.page;
    res.Page.limit = req.Page.limit;
    return res;
}

adminForm::BenefitCodeStatisticsRes benefitcode::Statistics(model::Context& ctx,
                                                            const adminForm::BenefitCodeStatisticsReq&) {
    return {BenefitCode().Statistics(ctx, GetShopId(ctx))};
}

adminForm::CountryListRes benefitcode::CountryList(model::Context& ctx, const adminForm::CountryListReq&) {
    return {BenefitCode().CountryList(ctx)};
}

adminForm::ZendCountryListRes benefitcode::ZendCountryList(model::Context& ctx,
                                                           const adminForm::ZendCountryListReq&) {
    return {BenefitCode().ZendCountryList(ctx)};
}

}  // namespace adminController
