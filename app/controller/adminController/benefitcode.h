// The console's promotion codes (/admin/benefit_code/...). Every call acts in the caller's shop.
#pragma once

#include "app/form/adminForm/benefitcode.h"
#include "app/model/context.h"

namespace adminController {

// Holds no state, so an instance can be made per call; everything a method needs comes in through
// ctx and req.
struct benefitcode {
    adminForm::BenefitCodeAddRes Add(model::Context& ctx, const adminForm::BenefitCodeAddReq& req);
    adminForm::BenefitCodeListRes List(model::Context& ctx, const adminForm::BenefitCodeListReq& req);
    // The request is ignored: the figures depend on the caller's shop alone.
    adminForm::BenefitCodeStatisticsRes Statistics(model::Context& ctx,
                                                   const adminForm::BenefitCodeStatisticsReq& req);
    // This list and the next one are read without a shop id.
    adminForm::CountryListRes CountryList(model::Context& ctx, const adminForm::CountryListReq& req);
    adminForm::ZendCountryListRes ZendCountryList(model::Context& ctx,
                                                  const adminForm::ZendCountryListReq& req);
};

}  // namespace adminController
