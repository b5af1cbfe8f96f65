// The order records: inserts, reads with their lines, the conversion into the transaction
// currency, the filtered page and the payment attempts.
#include <future>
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

// The member's orders of the status rule of GetAllByMemberId (narrowed further by `m`), newest
// first, in the transaction currency; NO_DATA when there is none or one has no prepay detail.
std::vector<dao::Order> MembersListed(model::Context& ctx, int64_t memberId, const std::string& status,
                                      db::Model m) {
    const auto& c = dao::MallOrder.Columns();
    m = status.empty() ? m.WhereNot(c.Status, std::string(orderdomain::ORDER_WAIT_PAYMENT))
                       : m.Where(c.Status, status);
    auto rows = MembersRows(memberId, m);
    if (rows.empty()) throw xerror::NO_DATA;
    std::vector<std::string> ids;
    for (const auto& o : rows) ids.push_back(o.OrderId);
    // The orders' lines and their prepay details are read at once, on two connections (a
    // member's whole list is a thousand orders and more, read cold from all over both tables);
    // inside a transaction, whose statements share its connection, one after the other.
    std::future<std::map<std::string, entity::MallPrepayDetails>> reading;
    if (!db::InTransaction(ctx))
        reading = std::async(std::launch::async, [&ctx, &ids] { return dao::DetailsByOrder(ctx, ids); });
    auto list = dao::WithItems(ctx, std::move(rows));
    auto details = reading.valid() ? reading.get() : dao::DetailsByOrder(ctx, ids);
    for (auto& o : list) {
        auto d = details.find(o.MallOrder.OrderId);
        if (d == details.end()) throw xerror::NO_DATA;
        // Shown to the member: every amount in the currency the order was paid in.
        dao::IntoTransCurrency(o, d->second, true);
    }
    return list;
}

}  // namespace

std::vector<dao::Order> sOrder::GetAllByMemberId(model::Context& ctx, int64_t memberId,
                                                 const std::string& status) {
    return MembersListed(ctx, memberId, status, dao::MallOrder.Ctx(ctx));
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
