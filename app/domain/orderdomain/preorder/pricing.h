// The money steps of a preview, all on the shops' quote currencies: the discount maps applied
// to every order (Discount), the cargo-insurance fee (Insurance) and the import tax on lines,
// shipping and insurance (AdditionalTax). Every amount is computed in money::Decimal:
// "rounded" is half away from zero to 2 places, "rounded down" toward negative infinity to
// 2 places, shares are divided to 16 places.
//
//   dao::PreorderResult priced = preorder::Discount{result.Discount}.Calculate(result);
//   if (hasInsurance) preorder::Insurance{}.Calculate(priced);
//   preorder::AdditionalTax{}.Calculate(priced, ctx);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/dao/checkout.h"
#include "app/model/context.h"
#include "app/model/entity/mall_order_items.h"
#include "utility/money/decimal.h"

namespace preorder {

// A stored amount (a double) as the decimal it holds.
inline money::Decimal Dec(double v) { return money::Decimal::FromDouble(v); }

// Applies the three discount maps (by order id) to the orders of a preview and recomputes the
// order and checkout totals; empty maps only round prices and recompute the totals.
struct Discount {
    dao::Discount Maps;
    dao::PreorderResult Calculate(const dao::PreorderResult& in) const;
};

// 0.5 % of each order's payment without shipping, added to the order's and the checkout's
// payment and total.
struct Insurance {
    dao::PreorderResult& Calculate(dao::PreorderResult& result) const;
};

// The tax rates of some SKUs for one destination country: SKU id -> rate (a fraction); a SKU
// without a row for the country is left out. With an empty country each SKU's first row of
// whatever country counts.
using TaxRates = std::function<std::map<int64_t, money::Decimal>(
    model::Context& ctx, const std::vector<int64_t>& skuIds, const std::string& country)>;

// The rates of `mall_sku_tax` in one statement per call.
std::map<int64_t, money::Decimal> ReadTaxRates(model::Context& ctx, const std::vector<int64_t>& skuIds,
                                               const std::string& country);

// Taxes every line by its SKU's rate for the order's country and spreads the shipping and
// insurance fees over the lines by their share of the order, taxing the shares at the same
// rates. An order whose lines sum to 0 has no shares: its shipping and insurance go untaxed.
// The rates are read before any order is taxed, one call of Rates per destination country
// for the SKUs of all orders to it: a failing rate read stops the calculation with no order
// taxed and the checkout totals not raised.
struct AdditionalTax {
    TaxRates Rates = ReadTaxRates;
    void Calculate(dao::PreorderResult& result, model::Context& ctx) const;
    // The exact sum of the lines' total_payment.
    static money::Decimal GetItemAmount(const std::vector<entity::MallOrderItems>& items);
};

}  // namespace preorder
