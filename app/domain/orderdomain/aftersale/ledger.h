// What the after-sale records of one order take back: which order lines each record reached,
// what each is to refund, and where the order goes once a refund is done. One rule for the
// sales order, the refund and the stock it gives back: a line reached by a record goes back
// whole, all its units with its whole amount (the record's units of a SKU are laid on the SKU's
// lines not yet reached, in row order). Lines reached by one record are reached by no other, a
// closed record keeping its lines (the merchant may open it again).
//
//   auto reached = aftersale::LinesReached(order.OrderItem, records);
//   money::Decimal due = aftersale::RefundDue(order, records, reached, i, aftersale::FinishedOnly);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/dao/aftersales.h"
#include "app/dao/mall_order.h"
#include "utility/money/decimal.h"

namespace aftersale {

// The lines of an order in row (id) order.
std::vector<const entity::MallOrderItems*> RowOrder(const std::vector<entity::MallOrderItems>& lines);

// The order lines of one SKU in row order, and which of them a record reached already.
struct SkuLines {
    std::vector<const entity::MallOrderItems*> lines;
    std::vector<bool> reached;
    void Add(const entity::MallOrderItems* line);
    int64_t Quantity() const;
    // The units on lines reached already.
    int64_t ReachedUnits() const;
    bool AllReached() const;
    // Lays `num` units on the lines not reached yet, row by row, each line reached whole;
    // `onLine(line, unitsAsked)` is called for each. Answers the units that found no line.
    int64_t Lay(int64_t num, const std::function<void(const entity::MallOrderItems&, int64_t)>& onLine);
};

// The order's lines by SKU.
std::map<int64_t, SkuLines> BySku(const std::vector<entity::MallOrderItems>& lines);

// The lines each record reached (pointers into `lines`), records in the order given (oldest
// first), each laid as it was when filed.
std::vector<std::vector<const entity::MallOrderItems*>> LinesReached(
    const std::vector<entity::MallOrderItems>& lines, const std::vector<dao::AfterSales>& records);

using Counted = std::function<bool(const entity::MallAfterSales&)>;
// Records whose money went back.
bool FinishedOnly(const entity::MallAfterSales& record);
// Records not closed.
bool NotClosed(const entity::MallAfterSales& record);

// What record `which` refunds, in the order's transaction currency: the amounts of its lines
// (as the record holds them),
// at most what the order's payment leaves after the records `counted` (other than it); when it
// and those records reach every line of the order, all that the payment leaves (freight, tax
// and insurance with it). Never below 0, never more than the payment.
money::Decimal RefundDue(const dao::Order& order, const std::vector<dao::AfterSales>& records,
                         const std::vector<std::vector<const entity::MallOrderItems*>>& reached, size_t which,
                         const Counted& counted);

// Where the order goes once record `which` is refunded (the other records as `records` hold
// them): ORDER_REFUNDED when the finished records and it reach every line; otherwise
// ORDER_AFTER_SALE while another record is "processing", ORDER_WAIT_SHIP (the rest to be
// shipped) when none is.
std::string_view AfterRefund(const std::vector<entity::MallOrderItems>& lines,
                             const std::vector<dao::AfterSales>& records,
                             const std::vector<std::vector<const entity::MallOrderItems*>>& reached,
                             size_t which);

// Units a refund of record `which` gives back, per SKU: the whole quantity of every line it
// reached, with the line's goods.
struct UnitsBack {
    int64_t GoodId = 0;
    int64_t Num = 0;
};
std::map<int64_t, UnitsBack> UnitsOf(const std::vector<const entity::MallOrderItems*>& reached);

}  // namespace aftersale
