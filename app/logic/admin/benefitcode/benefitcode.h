// sBenefitCode: the console's promotion codes over the mall_benefit_* tables.
#pragma once

#include "app/service/admin/benefitcode.h"

namespace logic::admin {

// Serves promotion codes to the admin console through the IBenefitCode interface. Adding a code
// and reading the statistics take an explicit shop id, while List takes its filter as one struct
// and gives the total through totalCount beside the rows it returns.
class sBenefitCode : public service::admin::IBenefitCode {
public:
    int64_t Add(model::Context& ctx, int64_t shopId, const adminForm::BenefitCodeAddReq& req) override;
    std::vector<dao::BenefitCode> List(model::Context& ctx, const service::admin::BenefitCodeListIn& in,
                                       int64_t& totalCount) override;
    adminForm::Statistics Statistics(model::Context& ctx, int64_t shopId) override;
    std::vector<adminForm::CountryRow> CountryList(model::Context& ctx) override;
    std::vector<adminForm::Child> ZendCountryList(model::Context& ctx) override;
};

}  // namespace logic::admin
