// The accessor of `mall_order` (orders, one row per shop order) and its one instance. The generated part is
// app/dao/internal/mall_order.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/dao/internal/mall_order.h"
#include "app/form/input/order.h"
#include "app/model/context.h"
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

// How an order list reads its conditions: what the refusal of a value that is no integer names,
// whether "%" and "_" of a like value act as wildcards or match themselves, and whether each
// value of an "in" list is read by the field's type (else the whole list is, so an integer
// field takes no "in").
struct OrderFilterStyle {
    db::NameInText notInteger = db::NameInText::Value;
    bool likeWildcards = false;
    bool typedInValues = true;
};

// The orders of `base` narrowed by the list's conditions, each value bound: no record, both
// orders, a rule of the record broken, a field that may not be filtered on, a value that is no
// integer for an integer field, an "in" of one or of more than ten values and an unknown
// operator each fail with their plain text (std::runtime_error). Empty conditions are skipped.
db::Model FilterOrders(const db::Model& base, const input::OrderPagingCond* cond, OrderFilterStyle style);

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

// The orders with their lines (their `mall_order_items` rows by id), read in one query; a failed
// read is mapped.
std::vector<Order> WithItems(model::Context& ctx, std::vector<entity::MallOrder> rows);

// The number of orders `filtered` selects, then its page `PageNo` of `Rows` in the record's order
// (`Asc` or `Desc`, ties by id, newest first) with their lines. An empty page: NO_DATA; failures
// mapped.
std::pair<std::vector<Order>, int64_t> OrderPage(model::Context& ctx, db::Model filtered,
                                                 const input::OrderPagingCond& cond);

}  // namespace dao
