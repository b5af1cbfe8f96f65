// sOrder::GetOrderTransInfo: an order in its payment currency, for the console's refunds.
#include <string>

#include "app/consts/currency.h"
#include "app/dao/mall_order.h"
#include "app/dao/mall_order_items.h"
#include "app/dao/mall_prepay_details.h"
#include "app/logic/mall/order/order.h"
#include "app/model/entity/mall_prepay_details.h"
#include "db/error.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

using money::Decimal;

Decimal TransDec(double v) { return Decimal::FromDouble(v); }

}  // namespace

dao::Order sOrder::GetOrderTransInfo(model::Context& ctx, const std::string& orderId) {
    // The prepay detail is found by the order id, which its DetailId column holds; it supplies the
    // rate, the currency and the paid amount.
    auto detail = db::Mapped([&] {
        return dao::MallPrepayDetails.Ctx(ctx)
            .Where(dao::MallPrepayDetails.Columns().DetailId, orderId)
            .First<entity::MallPrepayDetails>();
    });
    if (!detail) throw xerror::NO_DATA;
    auto row = db::Mapped([&] {
        return dao::MallOrder.Ctx(ctx)
            .Where(dao::MallOrder.Columns().OrderId, orderId)
            .First<entity::MallOrder>();
    });
    if (!row) throw xerror::NO_DATA;
    dao::Order o;
    o.MallOrder = std::move(*row);
    o.OrderItem = dao::MallOrderItems.OfOrder(ctx, orderId);

    const Decimal rate = TransDec(detail->ExchangeRate);
    // The number of decimals follows the payment currency, and the roundings below all use it.
    const int places = consts::CurrencyPlaces(detail->TransCurrency);
    auto& order = o.MallOrder;
    order.PostFee = (TransDec(order.PostFee) * rate).Round(places).ToDouble();
    // The paid amount is copied from the detail, not recomputed from converted parts, so rounding
    // cannot shift it.
    o.TransAmount = detail->TransAmount;
    o.TransCurrency = detail->TransCurrency;
    Decimal tax;
    for (auto& it : o.OrderItem) {
        it.Price = (TransDec(it.Price) * rate).Round(places).ToDouble();
        it.TotalPayment = (TransDec(it.TotalPayment) * rate).Round(places).ToDouble();
        // Discounts are cut, not rounded: 1.11 at a rate of 0.7 is 0.777 and becomes 0.77, where
        // Round gives 0.78.
        it.Discount = (TransDec(it.Discount) * rate).RoundDown(places).ToDouble();
        // TaxFee is per unit, and each line is rounded before it is summed: 1.11 * 0.7 * 3 = 2.331
        // adds 2.33.
        tax += (TransDec(it.TaxFee) * rate * Decimal(it.Num)).Round(places);
    }
    // The postage and insurance taxes join unrounded: 2.33 + 0.35 + 0.07 gives 2.75.
    order.TaxFee =
        (tax + TransDec(order.PostFeeTax) * rate + TransDec(order.InsuranceTax) * rate).Round(places).ToDouble();
    return o;
}

}  // namespace logic::mall
