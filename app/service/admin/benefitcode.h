// IBenefitCode: the console's promotion codes of a shop, their statistics and the countries a
// free-shipping code may name.
//
// Every operation works in the shop given (the caller's): a code, goods, SKU, category, group,
// grade or tag of another shop is treated as missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dao/benefit_code.h"
#include "app/form/adminForm/benefitcode.h"
#include "app/model/context.h"

namespace service::admin {

struct BenefitCodeListIn {
    int64_t Page = 1;
    int64_t Limit = 10;
    int64_t Id = 0;
    std::string PromotionCode;
    int64_t ShopId = 0;
};

class IBenefitCode {
public:
    virtual ~IBenefitCode() = default;
    // Creates the code keyed by shop, text and type, or updates it in place with its condition,
    // lists and banner settings, all in one transaction; answers the code's id.
    virtual int64_t Add(model::Context& ctx, int64_t shopId, const adminForm::BenefitCodeAddReq& req) = 0;
    // SHOP_DOES_NOT_EXIST for a shop id of 0 or less; the page of codes, newest id first, and the
    // number of all matching codes.
    virtual std::vector<dao::BenefitCode> List(model::Context& ctx, const BenefitCodeListIn& in,
                                               int64_t& totalCount) = 0;
    virtual adminForm::Statistics Statistics(model::Context& ctx, int64_t shopId) = 0;
    virtual std::vector<adminForm::CountryRow> CountryList(model::Context& ctx) = 0;
    virtual std::vector<adminForm::Child> ZendCountryList(model::Context& ctx) = 0;
};

IBenefitCode& BenefitCode();
void RegisterBenefitCode(std::shared_ptr<IBenefitCode> s);

}  // namespace service::admin
