/*
 * Reports which currencies the console may use and stores a shop's quote currency and exchange
 * rates. The rates live as JSON text in the shop's currency_setter column, and whether that text
 * is empty decides the path: empty means a first setting, which needs a quote currency and rates,
 * otherwise the stored setting is decoded and merged with the request. Both paths leave the quote
 * currency out of the rates, so its own entry can be added once at the end. After the save,
 * requested currencies that were not kept because nobody can pay in them are named in the reply.
 */
#include "app/controller/adminController/pmethod.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/controller/adminController/base.h"
#include "app/service/admin/config.h"
#include "app/service/admin/viewcurrency.h"
#include "app/middleware/middleware.h"
#include "app/service/admin/shop.h"
#include "db/value.h"
#include "utility/record/record_json.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

adminForm::PMethodCurrencyGetRes Currencies(model::Context& ctx) {
    adminForm::PMethodCurrencyGetRes out;
    out.payment_supported_currency = service::admin::Shop().GetTransCurrencies(ctx);
    out.quote_currency = service::admin::Config().Currency(ctx).View;
    return out;
}

// Exact comparison: "usd" does not match "USD".
bool Contains(const std::vector<std::string>& list, const std::string& code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

// A later setting: the stored rates (the quote currency's own entry dropped, a currency listed
// twice kept once with its last rate) in their order, then the requested payment currencies,
// each changing its entry or appended after the others.
// Rates the setting keeps only for payment currencies (the transaction currencies of the
// platform's payment methods): the ones left out, then the payment currencies now.
constexpr const char* kNotPayable =
    "未保存%s的汇率：只保存支付币种的汇率，支付币种是平台支付方式（/admin/pmethod）的交易币种（现为：%s），由平台管理员设置";

// With quote USD, stored EUR 0.9, USD 1, EUR 0.8, requested JPY 150, EUR 0.95 and both payable,
// USD is skipped, EUR becomes 0.8 in place, JPY is appended and EUR ends at 0.95: the result is
// EUR 0.95, JPY 150. Stored entries are not tested against the payable list, so a rate saved
// earlier stays when its currency is no longer payable.
std::vector<dao::ExchangeRate> MergedRates(const dao::CurrencySetter& stored,
                                           const std::vector<dao::ExchangeRate>& requested,
                                           const std::vector<std::string>& payable) {
    std::vector<dao::ExchangeRate> out;
    auto put = [&](const dao::ExchangeRate& r) {
        auto it =
            std::find_if(out.begin(), out.end(), [&](const auto& o) { return o.Currency == r.Currency; });
        if (it == out.end()) {
            out.push_back(r);
        } else {
            it->Rate = r.Rate;
        }
    };
    for (const auto& r : stored.ExchangeRates)
        if (r.Currency != stored.QuoteCurrency) put(r);
    for (const auto& r : requested)
        if (Contains(payable, r.Currency) && r.Currency != stored.QuoteCurrency) put(r);
    return out;
}

}  // namespace

adminForm::PMethodCurrencyGetRes cPMethod::CurrencyGet(model::Context& ctx,
                                                       const adminForm::PMethodCurrencyGetReq&) {
    return Currencies(ctx);
}

adminForm::PMethodCurrencyRatesSetRes cPMethod::CurrencyRatesSet(
    model::Context& ctx, const adminForm::PMethodCurrencyRatesSetReq& req) {
    if (req.quote_currency.empty() && req.exchange_rates.empty()) throw xerror::MISSING_REQUEST_PARAMETER;
    // The form has to name the caller's own shop; the id in it is not used to pick another one.
    if (req.shop_id != GetShopId(ctx)) throw xerror::NO_PERMISSION_SHOP;
    adminForm::PMethodCurrencyGetRes lists = Currencies(ctx);
    entity::MallShops shop;
    try {
        shop = service::admin::Shop().GetByShopId(ctx, req.shop_id);
    } catch (const std::exception&) {
        xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
    }

    dao::CurrencySetter setter;
    if (!shop.CurrencySetter.empty()) {
        // With exceptions switched off, broken text parses to a discarded value, which is not an
        // object and so ends in CURRENCY_SETTER_WRONG below.
        rec::Json stored = rec::Json::parse(shop.CurrencySetter, nullptr, false);
        if (!stored.is_object() || !rec::Decode(stored, setter, rec::DecodeOptions{.lenient = false}))
            throw xerror::CURRENCY_SETTER_WRONG;
        // The quote currency stays the stored one; the request's is not consulted on this path.
        setter.ExchangeRates = MergedRates(setter, req.exchange_rates, lists.payment_supported_currency);
    } else {
        if (!req.quote_currency.empty() && !Contains(lists.quote_currency, req.quote_currency))
            service::admin::RequireViewCurrency(ctx, req.quote_currency);  // 3503 naming the offered ones
        // Tested after the quote currency, so one that is not offered is reported ahead of missing
        // rates.
        if (req.quote_currency.empty() || req.exchange_rates.empty()) throw xerror::MISSING_REQUEST_PARAMETER;
        setter.QuoteCurrency = req.quote_currency;
        // A rate of 0 is left out here, as are currencies nobody can pay in and the quote currency
        // itself.
        for (const auto& r : req.exchange_rates)
            if (r.Rate != 0 && Contains(lists.payment_supported_currency, r.Currency) &&
                r.Currency != setter.QuoteCurrency)
                setter.ExchangeRates.push_back(r);
    }
    // Neither path has kept an entry for the quote currency, so this is its single one.
    setter.ExchangeRates.push_back({setter.QuoteCurrency, 1.0});

    std::string text;
    try {
        // Dumping throws on text that is not valid UTF-8; that is answered as a wrong parameter,
        // before anything is saved.
        text = rec::ToJson(setter).dump();
    } catch (const std::exception&) {
        throw xerror::REQUEST_PARAMETER_WRONG;
    }
    service::admin::Shop().UpdateByShopId(ctx, req.shop_id, db::Data{{"currency_setter", text}});
    adminForm::PMethodCurrencyRatesSetRes res{std::move(setter), {}, {}};
    // The setter has been moved into res, so the quote currency must be read from there. The last
    // test names a currency once however often it was sent.
    for (const auto& r : req.exchange_rates)
        if (!Contains(lists.payment_supported_currency, r.Currency) && r.Currency != res.Setter.QuoteCurrency &&
            !Contains(res.dropped_currencies, r.Currency))
            res.dropped_currencies.push_back(r.Currency);
    if (!res.dropped_currencies.empty()) {
        std::string names, payable;
        for (const auto& c : res.dropped_currencies) names += (names.empty() ? "" : ", ") + c;
        std::vector<std::string> seen;
        // Payment methods can share a currency, so repeats are skipped: USD, EUR, USD is shown as
        // "USD, EUR".
        for (const auto& c : lists.payment_supported_currency)
            if (!Contains(seen, c)) {
                seen.push_back(c);
                payable += (payable.empty() ? "" : ", ") + c;
            }
        res.notice = xerror::Localize(middleware::GetLocale(ctx), kNotPayable, {names, payable.empty() ? "-" : payable});
    }
    return res;
}

}  // namespace adminController
