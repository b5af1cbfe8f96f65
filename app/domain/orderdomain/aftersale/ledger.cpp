/*
 * Works out from an order's lines and its after-sale records which lines each record took, then
 * what a record refunds, the order's next status and the units given back. LinesReached comes
 * first: its answer holds one entry per record, in the same order, and RefundDue and AfterRefund
 * index both lists with the same number, while UnitsOf takes a single entry. Lines are tracked as
 * pointers into the caller's vector, so that vector must outlive the results and not be resized
 * meanwhile.
 */
#include "app/domain/orderdomain/aftersale/ledger.h"

#include <algorithm>
#include <set>

#include "app/domain/orderdomain/fsm.h"
#include "app/service/mall/aftersale.h"

namespace aftersale {
namespace {

money::Decimal LedgerAmount(double v) { return money::Decimal::FromDouble(v); }

}  // namespace

std::vector<const entity::MallOrderItems*> RowOrder(const std::vector<entity::MallOrderItems>& lines) {
    std::vector<const entity::MallOrderItems*> rows;
    for (const auto& it : lines) rows.push_back(&it);
    // Only the pointers are sorted, the caller's vector keeps its order. Lay takes lines from the
    // front, so this order decides which line a record gets.
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->Id < b->Id; });
    return rows;
}

void SkuLines::Add(const entity::MallOrderItems* line) {
    lines.push_back(line);
    reached.push_back(false);
}

int64_t SkuLines::Quantity() const {
    int64_t n = 0;
    for (const auto* l : lines) n += l->Num;
    return n;
}

int64_t SkuLines::ReachedUnits() const {
    int64_t n = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (reached[i]) n += lines[i]->Num;
    return n;
}

bool SkuLines::AllReached() const { return std::all_of(reached.begin(), reached.end(), [](bool r) { return r; }); }

// With lines of 2 and 3 units, Lay(3) reaches both, asking 2 and then 1, and answers 0; a
// following Lay(1) finds both reached and answers 1. A `num` of 0 or less reaches nothing and
// comes back unchanged.
int64_t SkuLines::Lay(int64_t num, const std::function<void(const entity::MallOrderItems&, int64_t)>& onLine) {
    for (size_t i = 0; i < lines.size() && num > 0; ++i) {
        if (reached[i]) continue;
        reached[i] = true;
        const int64_t asked = std::min<int64_t>(num, lines[i]->Num);
        if (onLine) onLine(*lines[i], asked);
        num -= asked;
    }
    return num;
}

std::map<int64_t, SkuLines> BySku(const std::vector<entity::MallOrderItems>& lines) {
    std::map<int64_t, SkuLines> out;
    for (const auto* it : RowOrder(lines)) out[it->SkuId].Add(it);
    return out;
}

std::vector<std::vector<const entity::MallOrderItems*>> LinesReached(
    const std::vector<entity::MallOrderItems>& lines, const std::vector<dao::AfterSales>& records) {
    // Shared by all records, so a line taken by one is skipped for those after it; laying the
    // records in another order could give them other lines.
    std::map<int64_t, SkuLines> laid = BySku(lines);
    std::vector<std::vector<const entity::MallOrderItems*>> out;
    for (const auto& record : records) {
        // Added even for a record that reaches no line, which keeps index i here in step with
        // records[i].
        auto& mine = out.emplace_back();
        // Each record line stands for one order line (the next of its SKU not reached yet).
        for (const auto& item : record.AfterSaleItem) {
            auto found = laid.find(item.SkuId);
            if (found == laid.end()) continue;
            found->second.Lay(item.Num, [&](const entity::MallOrderItems& line, int64_t) { mine.push_back(&line); });
        }
    }
    return out;
}

bool FinishedOnly(const entity::MallAfterSales& record) {
    return record.Status == service::mall::kAfterSaleFinished;
}

bool NotClosed(const entity::MallAfterSales& record) { return record.Status != service::mall::kAfterSaleClosed; }

// If 100 was paid and other counted records took 30, 70 is left: a record whose lines sum to 80
// gets 70, one with 50 gets 50, but gets 70 if every line is then covered.
money::Decimal RefundDue(const dao::Order& order, const std::vector<dao::AfterSales>& records,
                         const std::vector<std::vector<const entity::MallOrderItems*>>& reached, size_t which,
                         const Counted& counted) {
    std::set<const entity::MallOrderItems*> covered(reached.at(which).begin(), reached.at(which).end());
    money::Decimal own, taken;
    // Its lines' amounts as the record holds them (each its order line's whole amount).
    for (const auto& item : records.at(which).AfterSaleItem) own = (own + LedgerAmount(item.Amount)).Round();
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == which || !counted(records[i].AfterSale)) continue;
        taken = (taken + LedgerAmount(records[i].AfterSale.RefundAmt)).Round();
        covered.insert(reached.at(i).begin(), reached.at(i).end());
    }
    // What was paid, in the transaction currency the records' amounts are in.
    const double paid = order.TransCurrency.empty() ? order.MallOrder.Payment : order.TransAmount;
    money::Decimal left = (LedgerAmount(paid) - taken).Round();
    if (left.IsNegative()) left = money::Decimal();
    if (!order.OrderItem.empty() && covered.size() == order.OrderItem.size()) return left;
    return own < left ? own : left;
}

std::string_view AfterRefund(const std::vector<entity::MallOrderItems>& lines,
                             const std::vector<dao::AfterSales>& records,
                             const std::vector<std::vector<const entity::MallOrderItems*>>& reached,
                             size_t which) {
    // Record `which` counts as covering its lines whatever its status, since the answer is for the
    // moment its refund is done. Being a set, it counts a line once.
    std::set<const entity::MallOrderItems*> covered(reached.at(which).begin(), reached.at(which).end());
    bool open = false;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == which) continue;
        if (FinishedOnly(records[i].AfterSale)) covered.insert(reached.at(i).begin(), reached.at(i).end());
        if (records[i].AfterSale.Status == service::mall::kAfterSaleProcessing) open = true;
    }
    // Tested before `open`: once every line is covered, another record still processing no longer
    // holds the order in after-sale.
    if (covered.size() == lines.size()) return orderdomain::ORDER_REFUNDED;
    return open ? orderdomain::ORDER_AFTER_SALE : orderdomain::ORDER_WAIT_SHIP;
}

std::map<int64_t, UnitsBack> UnitsOf(const std::vector<const entity::MallOrderItems*>& reached) {
    std::map<int64_t, UnitsBack> out;
    for (const auto* line : reached) {
        auto& u = out[line->SkuId];
        u.GoodId = line->GoodId;
        u.Num += line->Num;
    }
    return out;
}

}  // namespace aftersale
