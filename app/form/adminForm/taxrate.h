// Requests of the console's SKU tax table. The fields bind by name ignoring case and underscores
// ("sku_id" and "SkuId" both bind); every call but update works on a SKU of the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "app/service/admin/skutax.h"
#include "utility/record/record.h"

namespace adminForm {

// Adds, changes, looks up and removes tax rates of a SKU by country and, optionally, state. Names
// are compared without case and underscores, so "country_code" and "CountryCode" both come down to
// "countrycode"; two fields of one request must therefore differ in more than that. A single rate
// is reached by its id, and a group of rates by SkuId, with or without a country.
struct TaxRateCreateReq {
    static constexpr rec::Route route{"/tax_rate/create", "POST", "good_edit", "创建sku税率"};
    int64_t Id = 0;
    int64_t SkuId = 0;
    std::string CountryCode;
    // Optional: a rate without a state arrives with an empty text here.
    std::string StateCode;
    // The initial 0 looks the same as a rate of zero, so the value alone does not show that no
    // rate was sent.
    double Tax = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &TaxRateCreateReq::Id, "", "ID"},
        rec::Field{"SkuId", &TaxRateCreateReq::SkuId, "required#skuId不能为空", "skuID"},
        rec::Field{"CountryCode", &TaxRateCreateReq::CountryCode, "required#国家编码不能为空", "国家编码"},
        rec::Field{"StateCode", &TaxRateCreateReq::StateCode, "", "州编码"},
        rec::Field{"Tax", &TaxRateCreateReq::Tax, "required#税率不能为空", "税率"},
    };
};

// Has the same fields and rules as the create request, so SKU, country and rate must be sent again
// even if only one of them changes.
struct TaxRateUpdateReq {
    static constexpr rec::Route route{"/tax_rate/update", "POST", "good_edit", "更新sku税率"};
    int64_t Id = 0;
    int64_t SkuId = 0;
    std::string CountryCode;
    std::string StateCode;
    double Tax = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &TaxRateUpdateReq::Id, "", "ID"},
        rec::Field{"SkuId", &TaxRateUpdateReq::SkuId, "required#skuId不能为空", "skuID"},
        rec::Field{"CountryCode", &TaxRateUpdateReq::CountryCode, "required#国家编码不能为空", "国家编码"},
        rec::Field{"StateCode", &TaxRateUpdateReq::StateCode, "", "州编码"},
        rec::Field{"Tax", &TaxRateUpdateReq::Tax, "required#税率不能为空", "税率"},
    };
};

// Only the SKU is required; CountryCode stays empty when it is left out, whereas TaxRateListReq
// has no country at all.
struct TaxRateReadReq {
    static constexpr rec::Route route{"/tax_rate/read", "POST", "good_view", "查询sku税率"};
    int64_t SkuId = 0;
    std::string CountryCode;
    static constexpr auto fields = std::tuple{
        rec::Field{"SkuId", &TaxRateReadReq::SkuId, "required#skuId不能为空", "skuID"},
        rec::Field{"CountryCode", &TaxRateReadReq::CountryCode, "", "国家编码"},
    };
};

struct TaxRateListReq {
    static constexpr rec::Route route{"/tax_rate/rate_list", "POST", "good_view", "sku税率列表"};
    int64_t SkuId = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"SkuId", &TaxRateListReq::SkuId, "required#skuId不能为空", "skuID"}};
};

// Asks for one rate by its own id and still requires the SKU. "Id" is capitalised here and
// lower-case in the create request, which makes no difference to binding.
struct TaxRateGetReq {
    static constexpr rec::Route route{"/tax_rate/get_rate", "POST", "good_view", "获取sku税率"};
    int64_t Id = 0;
    int64_t SkuId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"Id", &TaxRateGetReq::Id, "required#id不能为空", "ID"},
        rec::Field{"SkuId", &TaxRateGetReq::SkuId, "required#skuId不能为空", "skuID"},
    };
};

// Offers two ways to name what goes: the id, or SKU with country and state. No field has a rule,
// so those not sent arrive as 0 or empty text.
struct TaxRateDeleteReq {
    static constexpr rec::Route route{"/tax_rate/delete", "POST", "good_delete", "删除sku税率"};
    int64_t Id = 0;
    int64_t SkuId = 0;
    std::string CountryCode;
    std::string StateCode;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &TaxRateDeleteReq::Id, "", "ID"},
        rec::Field{"SkuId", &TaxRateDeleteReq::SkuId, "", "skuID"},
        rec::Field{"CountryCode", &TaxRateDeleteReq::CountryCode, "", "国家编码"},
        rec::Field{"StateCode", &TaxRateDeleteReq::StateCode, "", "州编码"},
    };
};

}  // namespace adminForm
