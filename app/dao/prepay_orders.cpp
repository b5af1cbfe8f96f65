/*
 * Converts an order's amounts with the rate of its prepay detail, reads such details by order id,
 * and updates rows by key under row locks. DetailsByOrder yields the detail that IntoTransCurrency
 * takes its rate, currency and paid amount from. UpdateByKeys stands apart: it selects and locks
 * first, picks the rows to write in memory, then updates them, all in one transaction.
 */
#include "app/dao/prepay_orders.h"

#include "app/dao/mall_prepay_details.h"
#include "app/dao/order_currency.h"
#include "db/error.h"
#include "app/consts/currency.h"
#include "utility/money/decimal.h"

namespace dao {

namespace {

// The product is formed in Decimal and becomes a double only after rounding. For example, 1.23 at
// rate 1.3 is 1.599: with two places HalfUp gives 1.60 and Floor 1.59.
double TimesRate(double value, const money::Decimal& rate, money::Rounding mode, int places) {
    return (money::Decimal::FromDouble(value) * rate).RoundTo(places, mode).ToDouble();
}

}  // namespace

// Converts in place, so a second call on the same order would apply the rate again. With `whole`
// false the order row keeps its totals, taxes, insurance and `Currency` as they were; only its
// shipping fee and payment change.
void IntoTransCurrency(Order& o, const entity::MallPrepayDetails& d, bool whole) {
    const auto rate = money::Decimal::FromDouble(d.ExchangeRate);
    const int places = consts::CurrencyPlaces(d.TransCurrency);
    constexpr auto half = money::Rounding::HalfUp;
    constexpr auto down = money::Rounding::Floor;
    auto& row = o.MallOrder;
    row.PostFee = TimesRate(row.PostFee, rate, half, places);
    // Taken from the detail instead of being multiplied, so it equals the recorded transaction
    // amount whatever the rounding of the single lines adds up to.
    row.Payment = d.TransAmount;
    o.TransAmount = d.TransAmount;
    o.TransCurrency = d.TransCurrency;
    for (auto& it : o.OrderItem) {
        it.Price = TimesRate(it.Price, rate, half, places);
        it.TotalPayment = TimesRate(it.TotalPayment, rate, half, places);
        it.TaxFee = TimesRate(it.TaxFee, rate, half, places);
        // Discounts round down, so a converted discount never exceeds the exact product.
        it.Discount = TimesRate(it.Discount, rate, down, places);
    }
    if (!whole) return;
    row.TotalCount = TimesRate(row.TotalCount, rate, half, places);
    row.Discount = TimesRate(row.Discount, rate, down, places);
    row.TaxFee = TimesRate(row.TaxFee, rate, half, places);
    row.PostFeeTax = TimesRate(row.PostFeeTax, rate, half, places);
    row.InsuranceFee = TimesRate(row.InsuranceFee, rate, half, places);
    row.InsuranceTax = TimesRate(row.InsuranceTax, rate, half, places);
    row.Currency = d.TransCurrency;
}

std::map<std::string, entity::MallPrepayDetails> DetailsByOrder(model::Context& ctx,
                                                                const std::vector<std::string>& orderIds) {
    std::map<std::string, entity::MallPrepayDetails> out;
    if (orderIds.empty()) return out;
    const auto& c = MallPrepayDetails.Columns();
    auto rows = db::Mapped([&] {
        return MallPrepayDetails.Ctx(ctx)
            .WhereIn(c.DetailId, orderIds)
            .OrderAsc(c.Id)
            .All<entity::MallPrepayDetails>();
    });
    // emplace keeps the entry already present, so with rows in ascending Id the lowest Id wins
    // when a detail id occurs twice.
    for (auto& r : rows) out.emplace(r.DetailId, std::move(r));
    return out;
}

int64_t UpdateByKeys(model::Context& ctx, const db::Dao& table, std::string_view key,
                     const std::vector<db::Value>& keys, std::string_view statusColumn,
                     const std::optional<db::Value>& expected, const db::Data& columns,
                     std::vector<std::string>* written) {
    // Without keys no transaction is opened and `written` keeps its content.
    if (keys.empty()) return 0;
    int64_t changed = 0;
    db::Mapped([&] {
        table.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            const std::string pk(table.Meta().primaryKey);
            auto rows = table.Ctx(tx)
                            .Fields(pk + ", " + std::string(key) + ", " + std::string(statusColumn))
                            .WhereIn(key, keys)
                            .ForUpdate()
                            .Maps();
            std::vector<db::Value> ids;
            std::vector<std::string> matched;
            // The status is tested here and not in the query, so the locking read filters by key
            // alone. Both sides are compared as text: with `expected` 1 and rows holding 1 and 2,
            // only the first is updated.
            for (auto& r : rows)
                if (!expected || r[std::string(statusColumn)].Text() == expected->Text()) {
                    ids.push_back(r[pk]);
                    matched.push_back(r[std::string(key)].Text());
                }
            if (!ids.empty()) changed = table.Ctx(tx).WhereIn(pk, ids).Update(columns);
            // Assigned before the transaction ends, so the list counts only once the call has
            // returned normally.
            if (written) *written = std::move(matched);
        });
    });
    return changed;
}

}  // namespace dao
