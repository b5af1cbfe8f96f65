/*
 * Works out what each shop's order costs, from prices, quantities and freight to payment, total
 * and tax on the order and the checkout. Discount::Calculate returns a repriced copy with its
 * totals set afresh; Insurance and AdditionalTax then raise that copy in place, so running either
 * twice would charge twice. The sequence matters: the insurance fee is taken on the discounted,
 * untaxed payment, and the tax step reads the line totals, freight and fee left by the steps
 * before it.
 */
#include "app/domain/orderdomain/preorder/pricing.h"

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_sku_tax.h"
#include "app/model/entity/mall_sku_tax.h"
#include "db/error.h"

namespace preorder {
namespace {

using money::Decimal;

template <class M, class K>
Decimal AmountOr0(const M& m, const K& key) {
    auto it = m.find(key);
    return it == m.end() ? Decimal() : Dec(it->second);
}

// `v` within 0 and `most`.
Decimal Clamp(Decimal v, const Decimal& most) {
    if (v.IsNegative()) return Decimal();
    return v > most ? most : v;
}

}  // namespace

// Maps says what may be taken, out.Discount receives what was taken after capping. PostFee is read
// as the full freight and overwritten with the reduced one, so a result fed back in with the same
// maps would have its freight cut again.
dao::PreorderResult Discount::Calculate(const dao::PreorderResult& in) const {
    dao::PreorderResult out = in;
    for (auto& [shop, options] : out.Expresses) {
        for (auto& e : options) e.Postage = Dec(e.Postage).Round().ToDouble();
    }
    Decimal totalCount, payment;
    for (auto& [shop, entry] : out.Orders) {
        const std::string& orderId = entry.Order.OrderId;
        auto unitDiscounts = Maps.ItemsDiscount.find(orderId);
        Decimal lineDiscounts, gross;
        for (auto& line : entry.OrderItem) {
            Decimal price = Dec(line.Price).Round();
            Decimal d;
            if (unitDiscounts != Maps.ItemsDiscount.end())
                d = AmountOr0(unitDiscounts->second, std::to_string(line.SkuId));
            Decimal num(line.Num);
            // A discount never takes more than the unit's price, nor adds to it.
            if (d.IsNegative()) d = Decimal();
            if (d > price) d = price;
            if (unitDiscounts != Maps.ItemsDiscount.end() && unitDiscounts->second.count(std::to_string(line.SkuId)))
                out.Discount.ItemsDiscount[orderId][std::to_string(line.SkuId)] = d.ToDouble();
            // Discounts round down while gross amounts round to the nearest, so a fraction is not
            // given away. At price 10.00, unit discount 3.335 and 3 units, the discount is 10.005
            // cut to 10.00, the gross 30.00 and the line's payment 20.00.
            Decimal lineDiscount = (d * num).RoundDown();
            Decimal lineGross = (price * num).Round();
            line.Price = price.ToDouble();
            line.Discount = d.ToDouble();
            line.TotalPayment = (lineGross - lineDiscount).Round().ToDouble();
            lineDiscounts = (lineDiscounts + lineDiscount).RoundDown();
            gross = (gross + lineGross).Round();
        }
        // Free shipping takes at most the freight; the order's discount at most the goods
        // left after the lines' own discounts: nothing is ever below zero.
        Decimal freight = Dec(entry.Order.PostFee);
        Decimal p = Clamp(AmountOr0(Maps.PostageDiscount, orderId), freight);
        Decimal postFee = (freight - p).Round();
        Decimal orderDiscount = Clamp(AmountOr0(Maps.OrderDiscount, orderId), (gross - lineDiscounts).Round());
        Decimal goodsDiscount = (orderDiscount + lineDiscounts).RoundDown();
        // The maps carry what was taken, for the conversion to the payment currency.
        if (Maps.PostageDiscount.count(orderId)) out.Discount.PostageDiscount[orderId] = p.ToDouble();
        if (Maps.OrderDiscount.count(orderId)) out.Discount.OrderDiscount[orderId] = orderDiscount.ToDouble();
        // The total holds the goods before discounts but the freight after its own, whereas
        // Discount sums both. Goods 100, freight 12, 5 off the freight and 20 off the goods give
        // PostFee 7, total 107, payment 87 and Discount 25, so total minus Discount is not the
        // payment.
        Decimal orderTotal = (gross + postFee).Round();
        Decimal orderPayment = (orderTotal - goodsDiscount).Round();
        entry.Order.PostFee = postFee.ToDouble();
        entry.Order.TaxFee = 0;
        entry.Order.TotalCount = orderTotal.ToDouble();
        entry.Order.Payment = orderPayment.ToDouble();
        entry.Order.Discount = (goodsDiscount + p).RoundDown().ToDouble();
        if (entry.Express) entry.Express->Postage = entry.Order.PostFee;
        totalCount = (totalCount + orderTotal).Round();
        payment = (payment + orderPayment).Round();
    }
    out.TotalCount = totalCount.Round().ToDouble();
    out.Payment = payment.Round().ToDouble();
    return out;
}

dao::PreorderResult& Insurance::Calculate(dao::PreorderResult& result) const {
    static const Decimal kRate = Decimal::FromString("0.005");
    Decimal total = Dec(result.TotalCount), payment = Dec(result.Payment);
    for (auto& [shop, entry] : result.Orders) {
        auto& o = entry.Order;
        // PostFee is part of Payment and has to come out first: a payment of 87 with freight 7
        // gives 80 * 0.005 = 0.40, and the payment becomes 87.40.
        Decimal fee = ((Dec(o.Payment) - Dec(o.PostFee)) * kRate).Round();
        o.InsuranceFee = fee.ToDouble();
        o.Payment = (Dec(o.Payment) + fee).Round().ToDouble();
        o.TotalCount = (Dec(o.TotalCount) + fee).Round().ToDouble();
        payment = (payment + fee).Round();
        total = (total + fee).Round();
    }
    result.Payment = payment.ToDouble();
    result.TotalCount = total.ToDouble();
    return result;
}

std::map<int64_t, Decimal> ReadTaxRates(model::Context& ctx, const std::vector<int64_t>& skuIds,
                                        const std::string& country) {
    if (skuIds.empty()) return {};
    // Kept with the catalogue's copies (a change to a tax row drops them in every process).
    return ctxcache::CatalogueThrough<std::map<int64_t, Decimal>>(
        ctx, ctxcache::Key("tax-rates", {ctxcache::Ids(skuIds), country}), [&] {
            // The cache key names the SKU ids and the country because the rows depend on both; a
            // further filter here would have to join the key.
            const auto& c = dao::MallSkuTax.Columns();
            auto q = dao::MallSkuTax.Ctx(ctx).WhereIn(c.SkuId, skuIds);
            if (!country.empty()) q = q.Where(c.CountryCode, country);
            auto rows = db::Mapped([&] { return q.OrderAsc(c.Id).All<entity::MallSkuTax>(); });
            // The first row of each SKU, as a read of that SKU alone answers it.
            std::map<int64_t, Decimal> out;
            // emplace ignores a SKU already present, so with ascending ids the row with the lowest
            // id wins; assigning by key would keep the last one instead.
            for (const auto& r : rows) out.emplace(r.SkuId, Dec(r.Tax));
            return out;
        });
}

Decimal AdditionalTax::GetItemAmount(const std::vector<entity::MallOrderItems>& items) {
    Decimal sum;
    for (const auto& line : items) sum += Dec(line.TotalPayment);
    return sum;
}

void AdditionalTax::Calculate(dao::PreorderResult& result, model::Context& ctx) const {
    // The rates of every order's SKUs read at once for each destination country (the orders of
    // one checkout share their shipping address); a SKU belongs to one shop, so its rate for a
    // country is the same whichever order asks.
    std::map<std::string, std::vector<int64_t>> skusByCountry;
    for (const auto& [shop, entry] : result.Orders) {
        auto& skuIds = skusByCountry[entry.Order.Country];
        for (const auto& line : entry.OrderItem) skuIds.push_back(line.SkuId);
    }
    std::map<std::string, std::map<int64_t, Decimal>> ratesByCountry;
    for (const auto& [country, skuIds] : skusByCountry) ratesByCountry[country] = Rates(ctx, skuIds, country);
    Decimal taxSum;
    for (auto& [shop, entry] : result.Orders) {
        auto& o = entry.Order;
        const auto& rates = ratesByCountry[o.Country];
        // Summed before the loop below adds tax to TotalPayment, so that the shares are parts of
        // one fixed, untaxed amount.
        Decimal t = GetItemAmount(entry.OrderItem);
        Decimal postFee = Dec(o.PostFee), insuranceFee = Dec(o.InsuranceFee);
        Decimal itemsTax, shippingTax, insuranceTax;
        for (auto& line : entry.OrderItem) {
            auto it = rates.find(line.SkuId);
            Decimal r = it == rates.end() ? Decimal() : it->second;
            // Lines summing to 0 leave no share to tax (and nothing to divide by).
            Decimal share = t.IsZero() ? Decimal() : Dec(line.TotalPayment).Div(t);
            // Tax is rounded per unit and then multiplied, which keeps the line's tax a multiple
            // of the TaxFee stored on it. A unit of 3.30 at rate 0.05 gives 0.165, rounded to
            // 0.17, and 0.51 for 3 units; taxing 9.90 at once would give 0.50.
            Decimal unitTax = ((Dec(line.Price) - Dec(line.Discount)) * r).Round();
            Decimal lineTax = (unitTax * Decimal(line.Num)).Round();
            line.TaxFee = unitTax.ToDouble();
            line.TotalPayment = (Dec(line.TotalPayment) + lineTax).Round().ToDouble();
            itemsTax += lineTax;
            // With freight 10 and untaxed lines of 60 and 20, the shares are 0.75 and 0.25; at
            // rates 0.1 and 0 the shipping tax is 0.75 + 0 = 0.75. The insurance fee is spread the
            // same way.
            shippingTax = (shippingTax + (postFee * share * r).Round()).Round();
            insuranceTax = (insuranceTax + (insuranceFee * share * r).Round()).Round();
        }
        Decimal orderTax = (itemsTax + shippingTax + insuranceTax).Round();
        o.PostFeeTax = shippingTax.ToDouble();
        o.InsuranceTax = insuranceTax.ToDouble();
        o.TaxFee = orderTax.ToDouble();
        o.Payment = (Dec(o.Payment) + orderTax).Round().ToDouble();
        o.TotalCount = (Dec(o.TotalCount) + orderTax).Round().ToDouble();
        // The three parts are already at 2 places, so their sum equals orderTax and the checkout
        // rises by what its orders rose.
        taxSum += itemsTax + shippingTax + insuranceTax;
    }
    result.Payment = (Dec(result.Payment) + taxSum).Round().ToDouble();
    result.TotalCount = (Dec(result.TotalCount) + taxSum).Round().ToDouble();
}

}  // namespace preorder
