// The accessor of `mall_order` (orders, one row per shop order) and its one instance. The generated part is
// app/dao/internal/mall_order.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "app/dao/internal/mall_order.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_items.h"
#include "db/filter.h"
#include "utility/record/record.h"

namespace dao {

class MallOrderDao : public internal::MallOrderDao {
public:
    // The columns an order list may filter on, with their types; built once, read-only after.
    const db::FilterFields& FilterFields() const;
};

extern MallOrderDao MallOrder;

// An order as the storefront and the console read it: the row's columns at the top level, its
// lines (the `mall_order_items` rows of its order_id) and, once converted into the payment
// currency, the amount and currency of the transaction (no columns: left 0 and empty until a
// conversion fills them).
struct Order {
    entity::MallOrder MallOrder;
    std::vector<entity::MallOrderItems> OrderItem;
    double TransAmount = 0;
    std::string TransCurrency;

    static constexpr auto fields = std::tuple{
        rec::Embed<Order, entity::MallOrder>{&Order::MallOrder},
        rec::Field{"order_item", &Order::OrderItem}.OmitEmpty(),
        rec::Field{"trans_amount", &Order::TransAmount},
        rec::Field{"trans_currency", &Order::TransCurrency},
    };
};

}  // namespace dao
