#include "app/dao/checkout.h"

#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace dao {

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
    auto rateOf = [&](const std::string& shopId) {
        auto it = ExchangeRates.find(shopId);
        // Without a rate no amount of the shop can be shown in the payment currency.
        if (it == ExchangeRates.end()) throw xerror::CURRENCY_SETTER_WRONG;
        return CheckoutDec(it->second.TargetCurrency.Rate);
    };
    for (auto& [shopId, options] : out.Expresses) {
        if (options.empty()) continue;
        Decimal r = rateOf(shopId);
        for (auto& e : options) e.Postage = (CheckoutDec(e.Postage) * r).Round().ToDouble();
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
            Decimal price = (CheckoutDec(line.Price) * r).Round();
            Decimal taxFee = (CheckoutDec(line.TaxFee) * r).Round();
            Decimal lineTax = (taxFee * num).Round();
            Decimal lineGross = (price * num + lineTax).Round();
            Decimal lineDiscount = (d * num * r).RoundDown();
            line.Price = price.ToDouble();
            line.Discount = (d * r).RoundDown().ToDouble();
            line.TaxFee = taxFee.ToDouble();
            line.TotalPayment = (lineGross - lineDiscount).Round().ToDouble();
            lineTaxes = (lineTaxes + lineTax).Round();
            gross = (gross + lineGross).Round();
            quoteDiscounts = (quoteDiscounts + d * num).RoundDown();
        }
        Decimal postFee = (CheckoutDec(o.PostFee) * r).Round();
        Decimal postFeeTax = (CheckoutDec(o.PostFeeTax) * r).Round();
        Decimal insuranceFee = (CheckoutDec(o.InsuranceFee) * r).Round();
        Decimal insuranceTax = (CheckoutDec(o.InsuranceTax) * r).Round();
        Decimal goodsDiscount =
            ((CheckoutAmountOr0(Discount.OrderDiscount, o.OrderId) + quoteDiscounts) * r).RoundDown();
        Decimal orderTotal = (gross + postFee + postFeeTax + insuranceFee + insuranceTax).Round();
        Decimal orderPayment = (orderTotal - goodsDiscount).Round();
        o.PostFee = postFee.ToDouble();
        o.PostFeeTax = postFeeTax.ToDouble();
        o.InsuranceFee = insuranceFee.ToDouble();
        o.InsuranceTax = insuranceTax.ToDouble();
        o.TaxFee = (lineTaxes + postFeeTax + insuranceTax).Round().ToDouble();
        o.TotalCount = orderTotal.ToDouble();
        o.Payment = orderPayment.ToDouble();
        o.Discount = (goodsDiscount + CheckoutAmountOr0(Discount.PostageDiscount, o.OrderId) * r)
                         .RoundDown()
                         .ToDouble();
        if (entry.Express) entry.Express->Postage = o.PostFee;
        totalCount += orderTotal;
        payment += orderPayment;
    }
    // The discount maps in the same currency: per unit and per order, rounded down as the lines'
    // discounts are.
    std::map<std::string, Decimal> rateByOrder;
    for (const auto& [shopId, entry] : Orders) rateByOrder.emplace(entry.Order.OrderId, rateOf(shopId));
    auto times = [&](double v, const std::string& orderId) {
        auto r = rateByOrder.find(orderId);
        return r == rateByOrder.end() ? 0.0 : (CheckoutDec(v) * r->second).RoundDown().ToDouble();
    };
    for (auto* m : {&out.Discount.PostageDiscount, &out.Discount.OrderDiscount})
        for (auto& [orderId, v] : *m) v = times(v, orderId);
    for (auto& [orderId, perUnit] : out.Discount.ItemsDiscount)
        for (auto& [sku, v] : perUnit) v = times(v, orderId);
    out.TotalCount = totalCount.Round().ToDouble();
    out.Payment = payment.Round().ToDouble();
    return out;
}

}  // namespace dao
