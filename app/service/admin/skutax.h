// IMallSkuTax: the tax rate of a SKU per destination country (and state), one row per SKU and
// country. The rate for China ("CN") belongs to the sourcing platform: the partner client writes
// it, the console may neither create nor delete it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/context.h"
#include "utility/record/record.h"

namespace service::admin {

// The reply of the writes: err_code 10000 and "success".
struct SkuTaxWriteRes {
    int32_t err_code = 10000;
    std::string err_msg = "success";
    static constexpr auto fields = std::tuple{
        rec::Field{"err_code", &SkuTaxWriteRes::err_code},
        rec::Field{"err_msg", &SkuTaxWriteRes::err_msg},
    };
};

// One rate row as the console sees it.
struct SkuTaxRate {
    int64_t id = 0;
    std::string country_code;
    std::string state_code;
    double tax_rate = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &SkuTaxRate::id},
        rec::Field{"country_code", &SkuTaxRate::country_code},
        rec::Field{"state_code", &SkuTaxRate::state_code},
        rec::Field{"tax_rate", &SkuTaxRate::tax_rate},
    };
};

struct SkuTaxReadRes {
    SkuTaxWriteRes Status;
    SkuTaxRate Rate;
    static constexpr auto fields = std::tuple{
        rec::Embed<SkuTaxReadRes, SkuTaxWriteRes>{&SkuTaxReadRes::Status},
        rec::Embed<SkuTaxReadRes, SkuTaxRate>{&SkuTaxReadRes::Rate},
    };
};

struct SkuTaxInp {
    int64_t Id = 0;
    int64_t SkuId = 0;
    std::string CountryCode;
    std::string StateCode;
    double Tax = 0;
};

// The goods and shop of a SKU.
struct SkuOwner {
    int64_t GoodId = 0;
    int64_t ShopId = 0;
};

class IMallSkuTax {
public:
    virtual ~IMallSkuTax() = default;
    // Sets the SKU's rate for the country (one row per SKU and country, state and time
    // rewritten); a negative rate is REQUEST_PARAMETER_WRONG, an unknown SKU NO_DATA.
    virtual SkuTaxWriteRes Create(model::Context& ctx, const SkuTaxInp& in) = 0;
    // The SKU's row of the country (any row when the country is empty); zeros when none.
    virtual SkuTaxReadRes Read(model::Context& ctx, const SkuTaxInp& in) = 0;
    virtual std::vector<SkuTaxRate> SkuTaxRateList(model::Context& ctx, const SkuTaxInp& in) = 0;
    // Row `Id`; zeros when missing, NO_PERMISSION_SHOP when it is another SKU's.
    virtual SkuTaxRate GetTaxRateById(model::Context& ctx, const SkuTaxInp& in) = 0;
    // Rewrites rate, codes and time of row `Id`.
    virtual SkuTaxWriteRes Update(model::Context& ctx, const SkuTaxInp& in) = 0;
    // Deletes row `Id` of the SKU (NO_PERMISSION_SHOP for another SKU's, CHINA_TAX_RATE_FORBIDDEN
    // for the "CN" row); a missing row is success.
    virtual SkuTaxWriteRes Delete(model::Context& ctx, const SkuTaxInp& in) = 0;
    // NO_DATA for an unknown SKU.
    virtual SkuOwner GetSkuInfo(model::Context& ctx, int64_t skuId) = 0;
    virtual bool CheckDataExist(model::Context& ctx, const SkuTaxInp& in) = 0;
};

IMallSkuTax& MallSkuTax();
void RegisterMallSkuTax(std::shared_ptr<IMallSkuTax> impl);

}  // namespace service::admin
