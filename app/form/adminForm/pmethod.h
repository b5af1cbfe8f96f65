// Requests and replies of the console's currencies: the quote and payment currencies, and the
// caller's shop's quote currency and exchange rates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dao/mall_shops.h"
#include "utility/record/record.h"

namespace adminForm {

struct PMethodCurrencyGetReq {
    static constexpr rec::Route route{"/pmethod/currency/get", "GET", "pmethod", "报价币种和支付币种"};
    static constexpr auto fields = std::tuple{};
};

struct PMethodCurrencyGetRes {
    std::vector<std::string> quote_currency;              // the view currencies of the settings
    std::vector<std::string> payment_supported_currency;  // of the payment methods, duplicates kept
    static constexpr auto fields = std::tuple{
        rec::Field{"quote_currency", &PMethodCurrencyGetRes::quote_currency, "", "报价币种"},
        rec::Field{"payment_supported_currency", &PMethodCurrencyGetRes::payment_supported_currency, "",
                   "支付支持的币种"},
    };
};

// The first setting takes the quote currency and the rates; later ones change rates only.
struct PMethodCurrencyRatesSetReq {
    static constexpr rec::Route route{"/pmethod/currencyrates/set", "POST", "pmethod", "设置报价币种和汇率"};
    int64_t shop_id = 0;
    std::string quote_currency;
    std::vector<dao::ExchangeRate> exchange_rates;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &PMethodCurrencyRatesSetReq::shop_id, "bail|required|min:1", "店铺ID"},
        rec::Field{"quote_currency", &PMethodCurrencyRatesSetReq::quote_currency, "", "报价币种"},
        rec::Field{"exchange_rates", &PMethodCurrencyRatesSetReq::exchange_rates, "", "汇率列表"},
    };
};

// The setting as stored; a rate of a currency that is no payment currency is not kept, and the
// reply names those currencies and says where payment currencies are set (empty when none).
struct PMethodCurrencyRatesSetRes {
    dao::CurrencySetter Setter;
    std::vector<std::string> dropped_currencies;
    std::string notice;
    static constexpr auto fields = std::tuple{
        rec::Embed{&PMethodCurrencyRatesSetRes::Setter},
        rec::Field{"dropped_currencies", &PMethodCurrencyRatesSetRes::dropped_currencies, "",
                   "未保存汇率的币种（不是支付币种）"},
        rec::Field{"notice", &PMethodCurrencyRatesSetRes::notice, "", "未保存的原因"},
    };
};

}  // namespace adminForm
