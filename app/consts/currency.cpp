/*
 * Holds the currency table as one constant map, built on first use, which the lookups read.
 * Pointers and references into it stay valid until the program exits.
 */
#include "app/consts/currency.h"

namespace consts {

const Currencys& AllCurrencys() {
    static const Currencys table{
        {"CNY", {"CNY", "人民币", "\u00A5", 2}},
        {"USD", {"USD", "US Dollar", "$", 2}},
        {"JPY", {"JPY", "Japanese Yen", "\u00A5", 0}},
        {"EUR", {"EUR", "Euro", "\u20AC", 2}},
    };
    return table;
}

const CurrencyInfo& CurrencyCNY() { return AllCurrencys().at("CNY"); }
const CurrencyInfo& CurrencyUSD() { return AllCurrencys().at("USD"); }

const CurrencyInfo* FindCurrency(const std::string& code) {
    const auto& t = AllCurrencys();
    auto it = t.find(code);
    return it == t.end() ? nullptr : &it->second;
}

// JPY gives 0; an unknown code falls back to 2 instead of failing.
int CurrencyPlaces(const std::string& code) {
    const CurrencyInfo* info = FindCurrency(code);
    return info ? info->Places : 2;
}

}  // namespace consts
