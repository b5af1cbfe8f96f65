// An order of the storefront shown in the currency it is paid in.
#pragma once

#include "app/dao/mall_order.h"
#include "app/model/entity/mall_prepay_details.h"

namespace dao {

// The order in the transaction currency of its prepay detail, with the detail's rate: shipping,
// the lines' prices, totals and taxes times the rate rounded half away from zero, the lines'
// discounts rounded down; `payment` and `trans_amount` the detail's transaction amount,
// `trans_currency` its currency. `whole`: every amount of the order row too (the goods total
// `total_count` and the taxes and insurance rounded half away from zero, `discount` rounded
// down) and `currency` named, as the storefront shows its records.
void IntoTransCurrency(Order& o, const entity::MallPrepayDetails& d, bool whole);

}  // namespace dao
