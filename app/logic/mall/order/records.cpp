// The order records: inserts, reads with their lines, the conversion into the transaction
// currency, the filtered page and the payment attempts.
#include <algorithm>
#include <deque>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/dao/mall_paying_flow.h"
#include "app/dao/order_currency.h"
#include "app/dao/prepay_orders.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/logic/mall/order/order.h"
#include "db/database.h"
#include "db/error.h"
#include "db/slices.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// The member's order rows that `narrowed` selects, newest first.
std::vector<entity::MallOrder> MembersRows(int64_t memberId, const db::Model& narrowed) {
    const auto& c = dao::MallOrder.Columns();
    return db::Mapped([&] {
        return narrowed.Where(c.MemberId, memberId)
            .OrderDesc(c.CreateTime)
            .OrderDesc(c.Id)
            .All<entity::MallOrder>();
    });
}

std::vector<dao::Order> MembersOrders(model::Context& ctx, int64_t memberId, const db::Model& narrowed) {
    return dao::WithItems(ctx, MembersRows(memberId, narrowed));
}

}  // namespace

void sOrder::Insert(model::Context& ctx, const entity::MallOrder& order) {
    db::Mapped([&] { dao::MallOrder.Ctx(ctx).Insert(order); });
}

void sOrder::InsertMulti(model::Context& ctx, const std::vector<entity::MallOrder>& orders) {
    if (orders.empty()) return;
    db::Mapped([&] { dao::MallOrder.Ctx(ctx).Insert(orders); });
}

dao::Order sOrder::GetByOrderId(model::Context& ctx, int64_t memberId, const std::string& orderId) {
    auto list = MembersOrders(ctx, memberId,
                              dao::MallOrder.Ctx(ctx).Where(dao::MallOrder.Columns().OrderId, orderId));
    if (list.empty()) throw xerror::NO_DATA;
    return std::move(list.front());
}

dao::Order sOrder::GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                           const std::string& orderId) {
    auto details = dao::DetailsByOrder(ctx, {orderId});
    if (details.empty()) throw xerror::NO_DATA;
    dao::Order o = GetByOrderId(ctx, memberId, orderId);
    dao::IntoTransCurrency(o, details.begin()->second, false);
    return o;
}

namespace {

// The status rule of the member's lists: the status asked for, or any but waiting for payment.
db::Model Listed(db::Model m, const std::string& status) {
    const auto& c = dao::MallOrder.Columns();
    return status.empty() ? m.WhereNot(c.Status, std::string(orderdomain::ORDER_WAIT_PAYMENT))
                          : m.Where(c.Status, status);
}

// The orders in the transaction currency (shown to the member: every amount in the currency the
// order was paid in); NO_DATA when one has no prepay detail.
std::vector<dao::Order> InTransCurrency(std::vector<dao::Order> list,
                                        const std::map<std::string, entity::MallPrepayDetails>& details) {
    for (auto& o : list) {
        auto d = details.find(o.MallOrder.OrderId);
        if (d == details.end()) throw xerror::NO_DATA;
        dao::IntoTransCurrency(o, d->second, true);
    }
    return list;
}

// The member's orders of the status rule (narrowed further by `m`), newest first, in the
// transaction currency; NO_DATA when there is none or one has no prepay detail.
std::vector<dao::Order> MembersListed(model::Context& ctx, int64_t memberId, const std::string& status,
                                      db::Model m) {
    auto rows = MembersRows(memberId, Listed(std::move(m), status));
    if (rows.empty()) throw xerror::NO_DATA;
    std::vector<std::string> ids;
    for (const auto& o : rows) ids.push_back(o.OrderId);
    // The orders' lines and their prepay details are read at once, on two connections; inside a
    // transaction, whose statements share its connection, one after the other.
    std::future<std::map<std::string, entity::MallPrepayDetails>> reading;
    if (!db::InTransaction(ctx))
        reading = std::async(std::launch::async, [&ctx, &ids] { return dao::DetailsByOrder(ctx, ids); });
    auto list = dao::WithItems(ctx, std::move(rows));
    return InTransCurrency(std::move(list), reading.valid() ? reading.get() : dao::DetailsByOrder(ctx, ids));
}

// Slices of a member's whole list read at once, each on a connection of its own.
constexpr size_t kWholeListReaders = 4;

// What `read` answers for the slices of `values` (as many as kWholeListReaders, and at most
// db::idsPerStatement values each), joined in their order. The slices are read
// kWholeListReaders at a time on threads and connections of their own; inside a transaction,
// whose statements share its one connection, one after the other.
template <class T, class Read>
auto ReadApart(model::Context& ctx, const std::vector<T>& values, Read read) {
    using Rows = decltype(read(values));
    const size_t readers = db::InTransaction(ctx) ? 1 : kWholeListReaders;
    const size_t per = std::min(std::max<size_t>(1, db::idsPerStatement),
                                std::max<size_t>(1, (values.size() + readers - 1) / readers));
    Rows out;
    // Slices still being read when a failure leaves are waited for by their futures.
    std::deque<std::future<Rows>> reading;
    auto take = [&] {
        auto rows = reading.front().get();
        reading.pop_front();
        out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    };
    db::InSlices(
        values,
        [&](std::vector<T> part) {
            if (reading.size() >= readers) take();
            reading.push_back(std::async(readers > 1 ? std::launch::async : std::launch::deferred,
                                         [&read, part = std::move(part)] { return read(part); }));
        },
        per);
    while (!reading.empty()) take();
    return out;
}

// A member's whole list (a thousand orders and more, read cold from all over the tables): the
// ids along the member's key without reading a row, then the rows, their lines and their
// prepay details a slice at a time, several slices at once (see ReadApart).
std::vector<dao::Order> MembersWhole(model::Context& ctx, int64_t memberId, const std::string& status) {
    const auto& c = dao::MallOrder.Columns();
    const db::Model mine = dao::MallOrder.Ctx(ctx).Where(c.MemberId, memberId);
    const auto ids = db::Mapped([&] { return mine.Array<int64_t>(c.Id); });
    const db::Model listed = Listed(mine, status);
    auto rows = ReadApart(ctx, ids, [&](const std::vector<int64_t>& part) {
        return db::Mapped([&] { return listed.WhereIn(c.Id, part).All<entity::MallOrder>(); });
    });
    if (rows.empty()) throw xerror::NO_DATA;
    // Newest first, as the member's other lists (a time that is NULL last).
    std::sort(rows.begin(), rows.end(), [](const entity::MallOrder& a, const entity::MallOrder& b) {
        if (a.CreateTime.has_value() != b.CreateTime.has_value()) return a.CreateTime.has_value();
        if (a.CreateTime && a.CreateTime->unix != b.CreateTime->unix)
            return a.CreateTime->unix > b.CreateTime->unix;
        return a.Id > b.Id;
    });
    std::vector<std::string> orderIds;
    for (const auto& o : rows) orderIds.push_back(o.OrderId);
    auto list = ReadApart(
        ctx, rows, [&](const std::vector<entity::MallOrder>& part) { return dao::WithItems(ctx, part); });
    auto details = ReadApart(ctx, orderIds, [&](const std::vector<std::string>& part) {
        auto found = dao::DetailsByOrder(ctx, part);
        return std::vector<std::pair<std::string, entity::MallPrepayDetails>>(
            std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    });
    return InTransCurrency(
        std::move(list), {std::make_move_iterator(details.begin()), std::make_move_iterator(details.end())});
}

}  // namespace

std::vector<dao::Order> sOrder::GetAllByMemberId(model::Context& ctx, int64_t memberId,
                                                 const std::string& status) {
    return MembersWhole(ctx, memberId, status);
}

std::vector<dao::Order> sOrder::GetPageByMemberId(model::Context& ctx, int64_t memberId, int64_t shopId,
                                                  const std::string& status, int page, int limit) {
    return MembersListed(ctx, memberId, status,
                         dao::MallOrder.Ctx(ctx).Where(dao::MallOrder.Columns().ShopId, shopId).Page(page, limit));
}

int64_t sOrder::UpdateByOrderIds(model::Context& ctx, const std::vector<std::string>& orderIds,
                                 const db::Data& columns, std::optional<std::string> expectedStatus) {
    const auto& c = dao::MallOrder.Columns();
    return dao::UpdateByKeys(ctx, dao::MallOrder, c.OrderId, orderIds, c.Status, expectedStatus, columns);
}

bool sOrder::Exist(model::Context& ctx, const std::string& orderId) {
    try {
        return dao::MallOrder.Ctx(ctx).Where(dao::MallOrder.Columns().OrderId, orderId).Count() > 0;
    } catch (const db::DbError& e) {
        utility::Error("order exist check failed: " + std::string(e.what()));
        return false;
    }
}

std::pair<std::vector<dao::Order>, int64_t> sOrder::Pagination(model::Context& ctx,
                                                               const input::OrderPagingCond* cond) {
    auto m = dao::FilterOrders(dao::MallOrder.Ctx(ctx), cond, {});
    return dao::OrderPage(ctx, m, *cond);
}

void sOrder::CreatePayingFlow(model::Context& ctx, const entity::MallPayingFlow& flow) {
    db::Mapped([&] { dao::MallPayingFlow.Ctx(ctx).Insert(dao::SetFieldsOf(flow)); });
}

int64_t sOrder::UpdatePayingFlow(model::Context& ctx, const std::string& payingId, const db::Data& columns,
                                 std::optional<int32_t> expectedStatus) {
    const auto& c = dao::MallPayingFlow.Columns();
    return dao::UpdateByKeys(ctx, dao::MallPayingFlow, c.PayingId, std::vector<std::string>{payingId},
                             c.Status, expectedStatus, columns);
}

}  // namespace logic::mall
