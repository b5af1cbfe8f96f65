/*
 * Prepares a priced preview for the shopper: CheckoutShop blanks private fields of a shop row, and
 * CurrencyConversion restates a PreorderResult in the payment currency. The conversion fills a
 * copy, taking the shipping options first, then each order's lines, fees and totals, and last the
 * discount maps. Discounts and rates are read from the unconverted original throughout. The rates
 * stay in the result, so converting a result a second time would apply them twice.
 */
#include "app/dao/checkout.h"

#include "app/consts/currency.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace dao {

// The row is taken by value, so the caller's own copy keeps its settings and credentials.
entity::MallShops CheckoutShop(entity::MallShops shop) {
    shop.CurrencySetter.clear();
    shop.PaymentSetter.clear();
    shop.EmailSetter.clear();
    shop.AuthSecret.clear();
    shop.AuthSerialNo = 0;
    // The funds and the administrators' addresses are not the shopper's to see either.
    shop.Money = 0;
    shop.AdminEmails.clear();
    return shop;
}

namespace {

using money::Decimal;

Decimal CheckoutDec(double v) { return Decimal::FromDouble(v); }

template <class M, class K>
Decimal CheckoutAmountOr0(const M& m, const K& key) {
    auto it = m.find(key);
    return it == m.end() ? Decimal() : CheckoutDec(it->second);
}

}  // namespace

PreorderResult PreorderResult::CurrencyConversion() const {
    PreorderResult out = *this;
    // Amounts in the payment currency have its decimals (whole yen, say), as the gateway takes them.
    std::string currency = TransCurrency;
    // Without a named payment currency, the target of the first rate in shop id order decides the
    // decimals for all shops.
    if (currency.empty() && !ExchangeRates.empty()) currency = ExchangeRates.begin()->second.TargetCurrency.Currency;
    const int places = consts::CurrencyPlaces(currency);
    auto rateOf = [&](const std::string& shopId) {
        auto it = ExchangeRates.find(shopId);
        // Without a rate no amount of the shop can be shown in the payment currency.
        if (it == ExchangeRates.end()) throw xerror::CURRENCY_SETTER_WRONG;
        return CheckoutDec(it->second.TargetCurrency.Rate);
    };
    for (auto& [shopId, options] : out.Expresses) {
        // Skipped before the rate lookup, so a shop without shipping options does not fail here
        // for lack of a rate.
        if (options.empty()) continue;
        Decimal r = rateOf(shopId);
        for (auto& e : options) e.Postage = (CheckoutDec(e.Postage) * r).Round(places).ToDouble();
    }
    Decimal totalCount, payment;
    for (auto& [shopId, entry] : out.Orders) {
        Decimal r = rateOf(shopId);
        auto& o = entry.Order;
        auto unitDiscounts = Discount.ItemsDiscount.find(o.OrderId);
        Decimal lineTaxes, gross, quoteDiscounts;
        for (auto& line : entry.OrderItem) {
            Decimal d;
            if (unitDiscounts != Discount.ItemsDiscount.end())
                d = CheckoutAmountOr0(unitDiscounts->second, std::to_string(line.SkuId));
            Decimal num(line.Num);
            // The unit price is rounded before it is multiplied, so the line agrees with the price
            // shown: 9.99 at rate 151 with no decimals is 1508, and three units cost 4524, not the
            // 4525 that rounding only the product would give.
            Decimal price = (CheckoutDec(line.Price) * r).Round(places);
            Decimal taxFee = (CheckoutDec(line.TaxFee) * r).Round(places);
            Decimal lineTax = (taxFee * num).Round(places);
            Decimal lineGross = (price * num + lineTax).Round(places);
            // Rounded down once for the whole line: 0.33 off each of three units at rate 151 gives
            // 149, while line.Discount shows 49 per unit.
            Decimal lineDiscount = (d * num * r).RoundDown(places);
            if (lineDiscount > lineGross) lineDiscount = lineGross;
            line.Price = price.ToDouble();
            line.Discount = (d * r).RoundDown(places).ToDouble();
            line.TaxFee = taxFee.ToDouble();
            line.TotalPayment = (lineGross - lineDiscount).Round(places).ToDouble();
            lineTaxes = (lineTaxes + lineTax).Round(places);
            gross = (gross + lineGross).Round(places);
            quoteDiscounts = (quoteDiscounts + d * num).RoundDown();  // in the quote currency
        }
        Decimal postFee = (CheckoutDec(o.PostFee) * r).Round(places);
        Decimal postFeeTax = (CheckoutDec(o.PostFeeTax) * r).Round(places);
        Decimal insuranceFee = (CheckoutDec(o.InsuranceFee) * r).Round(places);
        Decimal insuranceTax = (CheckoutDec(o.InsuranceTax) * r).Round(places);
        // Line discounts are summed in the quote currency and converted together with the order
        // discount, so the fraction is dropped once per order and not once per line.
        Decimal goodsDiscount =
            ((CheckoutAmountOr0(Discount.OrderDiscount, o.OrderId) + quoteDiscounts) * r).RoundDown(places);
        Decimal orderTotal = (gross + postFee + postFeeTax + insuranceFee + insuranceTax).Round(places);
        // Capped at the goods with their tax, so this discount never reduces the shipping and
        // insurance part of the payment.
        if (goodsDiscount > gross) goodsDiscount = gross;
        Decimal orderPayment = (orderTotal - goodsDiscount).Round(places);
        o.PostFee = postFee.ToDouble();
        o.PostFeeTax = postFeeTax.ToDouble();
        o.InsuranceFee = insuranceFee.ToDouble();
        o.InsuranceTax = insuranceTax.ToDouble();
        o.TaxFee = (lineTaxes + postFeeTax + insuranceTax).Round(places).ToDouble();
        o.TotalCount = orderTotal.ToDouble();
        o.Payment = orderPayment.ToDouble();
        o.Discount = (goodsDiscount + CheckoutAmountOr0(Discount.PostageDiscount, o.OrderId) * r)
                         .RoundDown(places)
                         .ToDouble();
        // The chosen option repeats the order's converted fee, which keeps the two equal.
        if (entry.Express) entry.Express->Postage = o.PostFee;
        totalCount += orderTotal;
        payment += orderPayment;
    }
    // The discount maps in the same currency: per unit and per order, rounded down as the lines'
    // discounts are.
    std::map<std::string, Decimal> rateByOrder;
    // The discount maps are keyed by order id but the rates by shop id, so this joins them; a
    // discount whose order is not in the preview becomes 0.
    for (const auto& [shopId, entry] : Orders) rateByOrder.emplace(entry.Order.OrderId, rateOf(shopId));
    auto times = [&](double v, const std::string& orderId) {
        auto r = rateByOrder.find(orderId);
        return r == rateByOrder.end() ? 0.0 : (CheckoutDec(v) * r->second).RoundDown(places).ToDouble();
    };
    for (auto* m : {&out.Discount.PostageDiscount, &out.Discount.OrderDiscount})
        for (auto& [orderId, v] : *m) v = times(v, orderId);
    for (auto& [orderId, perUnit] : out.Discount.ItemsDiscount)
        for (auto& [sku, v] : perUnit) v = times(v, orderId);
    out.TotalCount = totalCount.Round(places).ToDouble();
    out.Payment = payment.Round(places).ToDouble();
    return out;
}

}  // namespace dao
