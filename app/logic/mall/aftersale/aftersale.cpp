/*
 * Reads and writes after-sale records and their lines, and sums refunds for an order. Reads filter
 * the records by shop first, then WithItems attaches the lines, which are looked up by after-sale
 * id alone; the shop check therefore rests on the record query. The reads that return records
 * throw NO_DATA when nothing matches, while RefundedAmount returns an empty sum. Money is read as
 * double and added up as Decimal.
 */
#include "app/logic/mall/aftersale/aftersale.h"

#include <map>
#include <stdexcept>

#include "app/dao/mall_after_sales.h"
#include "app/dao/mall_aftersale_items.h"
#include "app/dao/prepay_orders.h"
#include "db/error.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// The records with their lines (read in one query), in the records' order.
std::vector<dao::AfterSales> WithItems(model::Context& ctx, std::vector<entity::MallAfterSales> rows) {
    std::vector<dao::AfterSales> out;
    if (rows.empty()) return out;
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.AfterSaleId);
    const auto& c = dao::MallAftersaleItems.Columns();
    auto items = db::Mapped([&] {
        return dao::MallAftersaleItems.Ctx(ctx)
            .WhereIn(c.AfterSaleId, ids)
            .OrderAsc(c.CreateTime)
            .All<entity::MallAftersaleItems>();
    });
    // Grouping keeps the query's order, so each record's lines stay sorted by creation time.
    std::map<std::string, std::vector<entity::MallAftersaleItems>> byId;
    for (auto& it : items) byId[it.AfterSaleId].push_back(std::move(it));
    for (auto& r : rows) {
        dao::AfterSales s;
        // The lookup must come before the record is moved below, since the move takes its
        // AfterSaleId along. A record without lines keeps an empty list.
        auto f = byId.find(r.AfterSaleId);
        if (f != byId.end()) s.AfterSaleItem = std::move(f->second);
        s.AfterSale = std::move(r);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

void sAfterSale::Insert(model::Context& ctx, const entity::MallAfterSales& row) {
    // Which columns are written is decided by SetFieldsOf, whereas the line insert at the end
    // hands over its rows whole.
    db::Mapped([&] { dao::MallAfterSales.Ctx(ctx).Insert(dao::SetFieldsOf(row)); });
}

dao::AfterSales sAfterSale::GetByAfterSaleId(model::Context& ctx, int64_t shopId,
                                             const std::string& afterSaleId) {
    const auto& c = dao::MallAfterSales.Columns();
    auto row = db::Mapped([&] {
        return dao::MallAfterSales.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.AfterSaleId, afterSaleId)
            .First<entity::MallAfterSales>();
    });
    if (!row) throw xerror::NO_DATA;
    // Taking the front is valid because WithItems returns one entry for each record given.
    return WithItems(ctx, {std::move(*row)}).front();
}

std::vector<dao::AfterSales> sAfterSale::GetAllByOrderId(model::Context& ctx, int64_t shopId,
                                                         const std::string& orderId) {
    const auto& c = dao::MallAfterSales.Columns();
    auto rows = db::Mapped([&] {
        return dao::MallAfterSales.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.OrderId, orderId)
            .OrderAsc(c.CreateTime)
            .OrderAsc(c.AfterSaleId)
            .All<entity::MallAfterSales>();
    });
    // Callers can rely on at least one record; the two refund reads below inherit this exception.
    if (rows.empty()) throw xerror::NO_DATA;
    return WithItems(ctx, std::move(rows));
}

std::pair<std::vector<dao::AfterSales>, int64_t> sAfterSale::Paginate(model::Context& ctx, int64_t shopId,
                                                                      int64_t limit, int64_t offset) {
    // Anything outside 1 to 99 becomes 100: 0 and 500 both give pages of 100.
    if (limit < 1 || limit > 99) limit = 100;
    if (offset < 0) offset = 0;
    const auto& c = dao::MallAfterSales.Columns();
    auto q = dao::MallAfterSales.Ctx(ctx).Where(c.ShopId, shopId);
    auto [rows, total] = db::Mapped([&] {
        // Counted before the limit applies, so the total covers all the shop's records.
        int64_t n = q.Count();
        // The page's ids along the shop's index of time (the offset skips index entries), then
        // their rows in the same order.
        auto sorted = q.OrderDesc(c.CreateTime).OrderDesc(c.AfterSaleId);
        // The id as second sort key settles equal times; without it, a record could show up on two
        // pages or on none.
        auto ids = sorted.Fields(c.AfterSaleId).Limit(offset, limit).Array<std::string>(c.AfterSaleId);
        std::vector<entity::MallAfterSales> page;
        // Built on the sorted query, this keeps the shop filter and the order, which the id list
        // alone would not guarantee. An empty page skips the query.
        if (!ids.empty()) page = sorted.WhereIn(c.AfterSaleId, ids).All<entity::MallAfterSales>();
        return std::make_pair(std::move(page), n);
    });
    // An offset past the last record also ends here, even though the total is above zero.
    if (rows.empty()) throw xerror::NO_DATA;
    return {WithItems(ctx, std::move(rows)), total};
}

int64_t sAfterSale::Update(model::Context& ctx, int64_t shopId, const std::string& afterSaleId,
                           const db::Data& columns, const std::vector<std::string>& fromStatuses) {
    const auto& c = dao::MallAfterSales.Columns();
    auto q = dao::MallAfterSales.Ctx(ctx).Where(c.ShopId, shopId).Where(c.AfterSaleId, afterSaleId);
    // The status test is part of the update itself, so a record that has meanwhile left these
    // statuses is not changed. An empty list updates it in any status.
    if (!fromStatuses.empty()) q = q.WhereIn(c.Status, fromStatuses);
    return db::Mapped([&] { return q.Update(columns); });
}

money::Decimal sAfterSale::RefundedAmount(model::Context& ctx, int64_t shopId, const std::string& orderId) {
    const auto& c = dao::MallAfterSales.Columns();
    auto amounts = db::Mapped([&] {
        return dao::MallAfterSales.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.OrderId, orderId)
            .Where(c.Status, std::string(service::mall::kAfterSaleFinished))
            .Array<double>(c.RefundAmt);
    });
    // Adding in Decimal avoids binary drift: as doubles, 0.1 + 0.2 would give 0.30000000000000004.
    money::Decimal sum;
    for (double a : amounts) sum += money::Decimal::FromDouble(a);
    return sum;
}

std::vector<dao::AfterSales> sAfterSale::GetRefundedGoodsInfoByOrderId(model::Context& ctx, int64_t shopId,
                                                                       const std::string& orderId) {
    // Records of every status are returned, not only finished ones.
    return GetAllByOrderId(ctx, shopId, orderId);
}

std::pair<std::map<int64_t, service::mall::AfterSalesGoodsInfo>, money::Decimal>
sAfterSale::GetRefundDetailsByOrderId(model::Context& ctx, int64_t shopId, const std::string& orderId) {
    std::map<int64_t, service::mall::AfterSalesGoodsInfo> bySku;
    money::Decimal total;
    // Unlike RefundedAmount, this counts records in any status.
    for (const auto& sale : GetAllByOrderId(ctx, shopId, orderId)) {
        // One record without lines fails the whole call, so no partial sum is returned.
        if (sale.AfterSaleItem.empty())
            throw xerror::PlainError(std::string(service::mall::kInvalidAfterSale) + "%s", {sale.AfterSale.AfterSaleId});
        for (const auto& it : sale.AfterSaleItem) {
            auto amount = money::Decimal::FromDouble(it.Amount);
            // Lines of the same SKU add up across records: 1 piece for 10.50 and 2 for 20.00 give
            // 3 pieces and 30.50.
            auto& info = bySku[it.SkuId];
            info.Num += it.Num;
            info.Amount += amount;
            // The total is rounded after each line but the SKU amounts are not, so the two can
            // differ when amounts carry more digits than Round keeps.
            total = (total + amount).Round();
        }
    }
    return {std::move(bySku), total.Round()};
}

void sAfterSaleItem::Insert(model::Context& ctx, const std::vector<entity::MallAftersaleItems>& rows) {
    db::Mapped([&] { dao::MallAftersaleItems.Ctx(ctx).Insert(rows); });
}

}  // namespace logic::mall
