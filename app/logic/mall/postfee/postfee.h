// sPostfee (storefront): freight calculation over the console's templates and carry modes.
#pragma once

#include <string>
#include <string_view>

#include "app/service/mall/postfee.h"

namespace logic::mall {

class sPostfee : public service::mall::IPostfee {
public:
    dao::PostFeeList CalculateFreight(model::Context& ctx, const service::mall::FreightInp& in,
                                      bool& idCheck) override;
    // The check character ("0" to "9" or "X") that the first 17 characters of an 18-digit
    // resident identity number call for (ISO 7064 MOD 11-2); a character that is not a decimal
    // digit counts as 0.
    std::string idcardVerifyNumber(model::Context& ctx, std::string_view first17);
};

}  // namespace logic::mall
