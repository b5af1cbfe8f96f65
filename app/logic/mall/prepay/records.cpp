// The prepay records: the insert of a placement's prepay, its conditional writes and its reads.
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/dao/order_currency.h"
#include "app/dao/mall_prepay.h"
#include "app/dao/mall_prepay_details.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/logic/mall/prepay/prepay.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/money/decimal.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// The status that both list reads filter on: the member's payable prepays and those due to be
// closed.
constexpr const char* kPrepaid = "PREPAID";

// The prepays with their details (read in one query), in the prepays' order.
std::vector<dao::PrepayList> WithDetails(model::Context& ctx, std::vector<entity::MallPrepay> prepays) {
    std::vector<std::string> ids;
    for (const auto& p : prepays) ids.push_back(p.PrepayId);
    std::map<std::string, std::vector<entity::MallPrepayDetails>> detailsOf;
    // With no prepays there is nothing to look up, so the details query is skipped and the result
    // is empty.
    if (!ids.empty()) {
        const auto& c = dao::MallPrepayDetails.Columns();
        auto rows = db::Mapped([&] {
            return dao::MallPrepayDetails.Ctx(ctx)
                .WhereIn(c.PrepayId, ids)
                .OrderAsc(c.Id)
                .All<entity::MallPrepayDetails>();
        });
        // Rows arrive ordered by id, and appending keeps that order within each prepay's group.
        for (auto& r : rows) detailsOf[r.PrepayId].push_back(std::move(r));
    }
    std::vector<dao::PrepayList> out;
    out.reserve(prepays.size());
    for (auto& p : prepays) {
        dao::PrepayList l;
        l.Prepay = std::move(p);
        // The lookup goes through l.Prepay because p has just been moved from. A prepay without
        // details keeps an empty list and still appears in the result.
        if (auto f = detailsOf.find(l.Prepay.PrepayId); f != detailsOf.end()) l.Details = f->second;
        out.push_back(std::move(l));
    }
    return out;
}

// Shared single-row read behind the lookups by prepay id, serial id and sub serial id; the caller
// picks the table, the column and the matching row type.
template <class Row>
Row OneBy(const db::Dao& table, model::Context& ctx, std::string_view column, const std::string& value) {
    return db::Mapped([&] { return table.Ctx(ctx).Where(column, value).template One<Row>(); });
}

}  // namespace

void sPrepay::Insert(model::Context& ctx, const dao::PrepayList& prepay) {
    // Mapped encloses the whole transaction, not just the inserts, so errors raised by the
    // transaction itself are translated too.
    db::Mapped([&] {
        dao::MallPrepay.Transaction(ctx, [&](model::Context& tx, db::Tx&) { InsertInTx(tx, prepay); });
    });
}

void sPrepay::InsertInTx(model::Context& ctx, const dao::PrepayList& prepay) {
    // Details and prepay are separate inserts. Without a surrounding transaction, a failure of the
    // second would leave details that belong to no prepay.
    if (!db::InTransaction(ctx)) throw std::logic_error("prepay rows written outside a transaction");
    db::Mapped([&] {
        // A prepay without details skips the bulk insert, and its own row is still written.
        if (!prepay.Details.empty()) {
            std::vector<db::Data> rows;
            for (const auto& d : prepay.Details) rows.push_back(dao::SetFieldsOf(d));
            dao::MallPrepayDetails.Ctx(ctx).Insert(rows);
        }
        dao::MallPrepay.Ctx(ctx).Insert(dao::SetFieldsOf(prepay.Prepay));
    });
}

int64_t sPrepay::UpdateByPrepayId(model::Context& ctx, const std::string& prepayId, const db::Data& columns,
                                  std::optional<std::string> expectedStatus) {
    // A list of one keeps the single update under the same status condition as the bulk one.
    return UpdateByPrepayIds(ctx, {prepayId}, columns, std::move(expectedStatus));
}

int64_t sPrepay::UpdateByPrepayIds(model::Context& ctx, const std::vector<std::string>& prepayIds,
                                   const db::Data& columns, std::optional<std::string> expectedStatus) {
    const auto& c = dao::MallPrepay.Columns();
    // The status column and expectedStatus travel together, so the condition is part of the keyed
    // update and needs no separate read beforehand.
    return dao::UpdateByKeys(ctx, dao::MallPrepay, c.PrepayId, prepayIds, c.Status, expectedStatus, columns);
}

std::vector<std::string> sPrepay::UpdateByPrepayIdsWritten(model::Context& ctx,
                                                           const std::vector<std::string>& prepayIds,
                                                           const db::Data& columns,
                                                           std::optional<std::string> expectedStatus) {
    const auto& c = dao::MallPrepay.Columns();
    std::vector<std::string> written;
    // The ids come back through the last argument; the count that UpdateByPrepayIds returns is
    // ignored here.
    dao::UpdateByKeys(ctx, dao::MallPrepay, c.PrepayId, prepayIds, c.Status, expectedStatus, columns, &written);
    return written;
}

int64_t sPrepay::UpdatePrepayDetailByDetailId(model::Context& ctx, const std::string& detailId,
                                              const db::Data& columns) {
    // The detail id is the only condition, so the columns are written whatever state the detail or
    // its prepay is in.
    return db::Mapped([&] {
        return dao::MallPrepayDetails.Ctx(ctx)
            .Where(dao::MallPrepayDetails.Columns().DetailId, detailId)
            .Update(columns);
    });
}

entity::MallPrepay sPrepay::GetByPrepayId(model::Context& ctx, const std::string& prepayId) {
    return OneBy<entity::MallPrepay>(dao::MallPrepay, ctx, dao::MallPrepay.Columns().PrepayId, prepayId);
}

entity::MallPrepay sPrepay::GetBySerialID(model::Context& ctx, const std::string& serialId) {
    return OneBy<entity::MallPrepay>(dao::MallPrepay, ctx, dao::MallPrepay.Columns().SerialId, serialId);
}

dao::PrepayList sPrepay::GetPrepayDetailsByPrepayId(model::Context& ctx, const std::string& prepayId) {
    // WithDetails returns one entry per prepay passed in, so a list of one has a front element,
    // which is moved out before the temporary list is destroyed.
    return std::move(WithDetails(ctx, {GetByPrepayId(ctx, prepayId)}).front());
}

entity::MallPrepayDetails sPrepay::GetPrepayDetailsBySubSerialID(model::Context& ctx,
                                                                 const std::string& subSerialId) {
    return OneBy<entity::MallPrepayDetails>(dao::MallPrepayDetails, ctx,
                                            dao::MallPrepayDetails.Columns().SubSerialId, subSerialId);
}

// Builds one group per prepaid prepay of the member in three steps: prepays with details, then the
// orders those details name, then each order converted with its own detail. Reading the orders in
// one query avoids a query per detail.
std::vector<dao::PrepayOrderDetails> sPrepay::GetFullPrepayDetails(model::Context& ctx, int64_t memberId) {
    const auto& p = dao::MallPrepay.Columns();
    // Newest prepays come first, and the id settles the order of those created at the same time.
    // WithDetails keeps this order, and so does the result.
    auto prepays = WithDetails(ctx, db::Mapped([&] {
                                   return dao::MallPrepay.Ctx(ctx)
                                       .Where(p.MemberId, memberId)
                                       .Where(p.Status, kPrepaid)
                                       .OrderDesc(p.CreateTime)
                                       .OrderDesc(p.Id)
                                       .All<entity::MallPrepay>();
                               }));
    if (prepays.empty()) throw xerror::NO_DATA;

    std::vector<std::string> detailIds;
    // Detail ids double as order ids, so they can be used directly to select the orders.
    for (const auto& l : prepays)
        for (const auto& d : l.Details) detailIds.push_back(d.DetailId);
    std::vector<dao::Order> orders;
    if (!detailIds.empty()) {
        const auto& o = dao::MallOrder.Columns();
        // The member condition is repeated on the orders, so an order of another member is not
        // read even when a detail names it; the lookup below then fails for it.
        orders = dao::WithItems(ctx, db::Mapped([&] {
                                    return dao::MallOrder.Ctx(ctx)
                                        .Where(o.MemberId, memberId)
                                        .WhereIn(o.OrderId, detailIds)
                                        .All<entity::MallOrder>();
                                }));
    }
    // Also reached when none of the prepays has details, since the order query is skipped then.
    if (orders.empty()) throw xerror::NO_DATA;
    // The map points into orders, which must therefore not be resized or reordered while the
    // groups are built.
    std::map<std::string, const dao::Order*> byId;
    for (const auto& o : orders) byId.emplace(o.MallOrder.OrderId, &o);

    std::vector<dao::PrepayOrderDetails> out;
    out.reserve(prepays.size());
    for (const auto& l : prepays) {
        dao::PrepayOrderDetails g;
        g.PrepayId = l.Prepay.PrepayId;
        // Each group gets the waiting-for-payment status as a fixed value; it is not derived from
        // its orders.
        g.Status = orderdomain::ORDER_WAIT_PAYMENT;
        money::Decimal amount;
        for (const auto& d : l.Details) {
            auto f = byId.find(d.DetailId);
            // One unmatched detail fails the whole call, so a group is not returned with an order
            // missing from its list and amount.
            if (f == byId.end()) throw std::runtime_error(d.DetailId + " order list does not exist");
            // A copy is converted, because the conversion changes the order in place and the map
            // gives read-only access.
            dao::Order o = *f->second;
            dao::IntoTransCurrency(o, d, true);  // every amount in the currency to pay in
            g.OrderList.push_back(std::move(o));
            // The group's amount is summed from the details' TransAmount, not from the orders, and
            // is rounded to two places after each addition: 10.10 and 5.25 give 15.35.
            amount = (amount + money::Decimal::FromDouble(d.TransAmount)).Round(2);
        }
        g.Amount = amount.Round(2).ToDouble();
        out.push_back(std::move(g));
    }
    return out;
}

// Returns at most limit prepaid prepays whose end time has been reached. The bound is inclusive,
// so a prepay ending exactly at the given time is included. No sort order is requested, so callers
// cannot rely on the earliest ending first.
std::vector<dao::PrepayList> sPrepay::GetShouldBeClosedList(model::Context& ctx, const utility::DateTime& at,
                                                            int64_t limit) {
    const auto& p = dao::MallPrepay.Columns();
    auto list = WithDetails(ctx, db::Mapped([&] {
                                return dao::MallPrepay.Ctx(ctx)
                                    .Where(p.Status, kPrepaid)
                                    .WhereLTE(p.EndTime, at)
                                    .Limit(limit)
                                    .All<entity::MallPrepay>();
                            }));
    // Nothing due is reported as NO_DATA, so a normal return holds at least one prepay.
    if (list.empty()) throw xerror::NO_DATA;
    return list;
}

}  // namespace logic::mall
