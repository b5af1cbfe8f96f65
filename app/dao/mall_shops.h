// The accessor of `mall_shops` (shops) and its one instance. The generated part is
// app/dao/internal/mall_shops.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/internal/mall_shops.h"
#include "app/model/context.h"
#include "app/model/entity/mall_shops.h"
#include "app/service/msgservice/mailservice/mailservice.h"

namespace dao {

class MallShopsDao : public internal::MallShopsDao {
public:
    // Every shop of the merchant account, by shop id; an empty list when there is none. The
    // database failure passes unchanged.
    std::vector<entity::MallShops> List(model::Context& ctx, int64_t userId) const;
    // The shop's balance; 2201 NO_DATA for an unknown shop.
    double CheckMoney(model::Context& ctx, int64_t shopId) const;
    // Deducts `amount` from the shop's balance, rounded to 5 places (half away from zero); the
    // balance may fall below zero. The row is locked from the read to the write, so concurrent
    // charges never lose one another. 2201 NO_DATA for an unknown shop.
    void Charging(model::Context& ctx, int64_t shopId, double amount) const;
};

extern MallShopsDao MallShops;

// One exchange rate: units of `currency` for one unit of the quote currency.
struct ExchangeRate {
    std::string Currency;
    double Rate = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"currency", &ExchangeRate::Currency},
        rec::Field{"rate", &ExchangeRate::Rate},
    };
};

// `mall_shops.currency_setter`: the currency the prices are stated in and the rates.
struct CurrencySetter {
    std::string QuoteCurrency;
    std::vector<ExchangeRate> ExchangeRates;
    static constexpr auto fields = std::tuple{
        rec::Field{"quote_currency", &CurrencySetter::QuoteCurrency},
        rec::Field{"exchange_rates", &CurrencySetter::ExchangeRates},
    };
};

// `mall_shops.payment_setter`: the shop's merchant id at the payment service.
struct PaymentSetter {
    uint64_t MerchantId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"merchant_id", &PaymentSetter::MerchantId},
    };
};

// A shop with its settings decoded from their JSON columns (built by the shop logic).
struct Shop {
    entity::MallShops MallShops;
    // The currency settings; the defaults (quote USD, USD 1.0, CNY 10.0) when none are stored.
    dao::CurrencySetter CurrencySetter;
    // The payment settings; the merchant id of `dOvra.merchant_id` when none are stored.
    dao::PaymentSetter PaymentSetter;
    // The mail settings, secrets opened; none when the shop has none.
    std::optional<mailservice::EmailSetter> EmailSetter;

    // Drops the decoded settings, so a shop placed in a reply carries none of them.
    void ClearSetter() { EmailSetter.reset(); }
};

}  // namespace dao
