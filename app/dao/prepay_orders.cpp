#include "app/dao/prepay_orders.h"

#include "app/dao/mall_prepay_details.h"
#include "app/dao/order_currency.h"
#include "db/error.h"
#include "utility/money/decimal.h"

namespace dao {

namespace {

double TimesRate(double value, const money::Decimal& rate, money::Rounding mode) {
    return (money::Decimal::FromDouble(value) * rate).RoundTo(2, mode).ToDouble();
}

}  // namespace

void IntoTransCurrency(Order& o, const entity::MallPrepayDetails& d, bool whole) {
    const auto rate = money::Decimal::FromDouble(d.ExchangeRate);
    constexpr auto half = money::Rounding::HalfUp;
    constexpr auto down = money::Rounding::Floor;
    auto& row = o.MallOrder;
    row.PostFee = TimesRate(row.PostFee, rate, half);
    row.Payment = d.TransAmount;
    o.TransAmount = d.TransAmount;
    o.TransCurrency = d.TransCurrency;
    for (auto& it : o.OrderItem) {
        it.Price = TimesRate(it.Price, rate, half);
        it.TotalPayment = TimesRate(it.TotalPayment, rate, half);
        it.TaxFee = TimesRate(it.TaxFee, rate, half);
        it.Discount = TimesRate(it.Discount, rate, down);
    }
    if (!whole) return;
    row.TotalCount = TimesRate(row.TotalCount, rate, half);
    row.Discount = TimesRate(row.Discount, rate, down);
    row.TaxFee = TimesRate(row.TaxFee, rate, half);
    row.PostFeeTax = TimesRate(row.PostFeeTax, rate, half);
    row.InsuranceFee = TimesRate(row.InsuranceFee, rate, half);
    row.InsuranceTax = TimesRate(row.InsuranceTax, rate, half);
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
    for (auto& r : rows) out.emplace(r.DetailId, std::move(r));
    return out;
}

int64_t UpdateByKeys(model::Context& ctx, const db::Dao& table, std::string_view key,
                     const std::vector<db::Value>& keys, std::string_view statusColumn,
                     const std::optional<db::Value>& expected, const db::Data& columns) {
    if (keys.empty()) return 0;
    int64_t changed = 0;
    db::Mapped([&] {
        table.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            const std::string pk(table.Meta().primaryKey);
            auto rows = table.Ctx(tx)
                            .Fields(pk + ", " + std::string(statusColumn))
                            .WhereIn(key, keys)
                            .ForUpdate()
                            .Maps();
            std::vector<db::Value> ids;
            for (auto& r : rows)
                if (!expected || r[std::string(statusColumn)].Text() == expected->Text())
                    ids.push_back(r[pk]);
            if (!ids.empty()) changed = table.Ctx(tx).WhereIn(pk, ids).Update(columns);
        });
    });
    return changed;
}

}  // namespace dao
