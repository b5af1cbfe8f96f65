// The built-in currency table.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "utility/record/record.h"

namespace consts {

struct CurrencyInfo {
    std::string Name;    // the currency code
    std::string Label;
    std::string Symbol;
    int Places = 2;  // decimals of an amount in it: 0 for currencies without minor units
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &CurrencyInfo::Name},
        rec::Field{"label", &CurrencyInfo::Label},
        rec::Field{"symbol", &CurrencyInfo::Symbol},
    };
};

// Currency code to its entry: CNY, USD, JPY and EUR.
using Currencys = std::map<std::string, CurrencyInfo>;
const Currencys& AllCurrencys();

// The CNY row, and the USD row (the default wherever a shop has no usable currency).
const CurrencyInfo& CurrencyCNY();
const CurrencyInfo& CurrencyUSD();

// The entry of a code (exact, upper case), or none.
const CurrencyInfo* FindCurrency(const std::string& code);

// The decimals of an amount in the currency: its table entry's, 2 for a code not in the table.
int CurrencyPlaces(const std::string& code);

}  // namespace consts
