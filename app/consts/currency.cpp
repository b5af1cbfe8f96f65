#include "app/consts/currency.h"

namespace consts {

const Currencys& AllCurrencys() {
    static const Currencys table{
        {"CNY", {"CNY", "人民币", "\u00A5"}},
        {"USD", {"USD", "US Dollar", "$"}},
        {"JPY", {"JPY", "Japanese Yen", "\u00A5"}},
        {"EUR", {"EUR", "Euro", "\u20AC"}},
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

}  // namespace consts
