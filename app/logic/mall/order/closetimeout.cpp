#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_benefit_code_order_logs.h"
#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/logic/mall/order/order.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/prepay.h"
#include "app/service/redisservice/lease.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "db/error.h"
#include "db/result.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

constexpr int64_t kClosePage = 50;  // prepays read at a time
constexpr size_t kCloseBatch = 6;   // prepays claimed, and orders given back, per batch
constexpr const char* kDueStatus = "PREPAID";
constexpr const char* kClaimedStatus = "CLOSED";
constexpr const char* kCloseCompletedLine =
    "******************************CloseTimeOutOrder=>Completed**************************";

// What a run did, for its log lines.
struct CloseTally {
    size_t closed = 0;                    // orders closed
    size_t retried = 0;                   // due prepays left "PREPAID" for the next run
    size_t returned = 0;                  // repair: closed orders whose held units went back
    size_t givenBack = 0;                 // repair: closed orders whose promotion use went back
    size_t usesBack = 0;                  // promotion-code uses given back
    std::string readFailure;              // the read of due prepays failed: why
    std::set<std::string> leftForRepair;  // orders whose units or promotion use did not come back,
                                          // or left waiting under a claimed prepay
    bool Failed() const { return retried > 0 || !leftForRepair.empty() || !readFailure.empty(); }
    bool Did() const { return closed > 0 || returned > 0 || givenBack > 0 || Failed(); }
    std::string Text() const {
        std::string t = "closed " + std::to_string(closed) + " orders";
        if (returned > 0) t += ", returned the units of " + std::to_string(returned) + " closed orders";
        if (givenBack > 0) t += ", gave back the promotion use of " + std::to_string(givenBack) + " closed orders";
        t += ", gave back " + std::to_string(usesBack) + " promotion-code uses";
        if (!readFailure.empty()) t += ", the read of due prepays failed (" + readFailure + ")";
        return t + ", " + std::to_string(retried) + " prepays failed and wait for the next run, " +
               std::to_string(leftForRepair.size()) + " orders left for the repair";
    }
};

std::vector<std::vector<std::string>> CloseBatches(const std::vector<std::string>& ids) {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i < ids.size(); i += kCloseBatch)
        out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + kCloseBatch)));
    return out;
}

// Sets the claimed prepay back to "PREPAID" (only while this run's "CLOSED" is still there), so
// that the next run finds it again and retries the orders that were not closed. Answers false
// when that failed: the orders left waiting are the repair's.
bool UnclaimPrepay(model::Context& ctx, const std::string& prepayId) {
    try {
        service::mall::Prepay().UpdateByPrepayId(ctx, prepayId, db::Data{{"status", kDueStatus}},
                                                 kClaimedStatus);
        return true;
    } catch (const std::exception& e) {
        utility::Error("Task_UpdateByPrepayIds_Err:" + std::string(e.what()) + " " +
                       nlohmann::json(std::vector<std::string>{prepayId}).dump());
        return false;
    }
}

// Closes the order if it still waits for payment. Answers whether this call closed it; sets
// `failed` when the machine failed otherwise than by finding the order moved on.
bool CloseDueOrder(model::Context& ctx, const std::string& orderId, bool& failed) {
    std::unique_ptr<orderdomain::Fsm> fsm;
    try {
        fsm = orderdomain::NewFsm(ctx, orderId, orderdomain::ORDER_CLOSED, orderdomain::ORDER_WAIT_PAYMENT);
    } catch (const std::exception& e) {
        utility::Error("关闭订单状态机创建失败:" + orderId + " " + e.what());
        failed = true;
        return false;
    }
    try {
        fsm->Call();
        return true;
    } catch (const xerror::Error& e) {
        if (e == xerror::WRONG_ORDER_STATUS) return false;  // paid, or closed by another run
        utility::Error("关闭订单状态机调用失败:" + orderId + " " + e.what());
    } catch (const std::exception& e) {
        utility::Error("关闭订单状态机调用失败:" + orderId + " " + e.what());
    }
    failed = true;
    return false;
}

// The promotion-code uses logged for each of the orders (absent: none), in one read; none when
// the read failed.
std::optional<std::map<std::string, int64_t>> UsesOf(model::Context& ctx, const std::vector<std::string>& orderIds) {
    std::map<std::string, int64_t> uses;
    if (orderIds.empty()) return uses;
    try {
        const auto& c = dao::MallBenefitCodeOrderLogs.Columns();
        auto rows = db::Mapped([&] {
            return dao::MallBenefitCodeOrderLogs.Ctx(ctx)
                .Fields(std::string(c.OrderId) + ", COUNT(*)")
                .WhereIn(c.OrderId, orderIds)
                .GroupBy(c.OrderId)
                .Select();
        });
        for (size_t i = 0; i < rows.Rows(); ++i) uses[rows.At(i, 0).text] = db::detail::CellInt(rows.At(i, 1), "uses");
        return uses;
    } catch (const std::exception&) {
        return std::nullopt;  // each order's give-back reads its own
    }
}

// Gives back the promotion-code use of a closed order (each use row comes back once, whoever
// calls); `known` is its count of uses when read already. Answers the uses given back, none when
// the give-back failed and the use is still kept.
std::optional<size_t> GiveBackPromotion(model::Context& ctx, const std::string& orderId, int64_t memberId,
                                        std::optional<int64_t> known = std::nullopt) {
    if (memberId == 0) return 0;
    if (known && *known == 0) return 0;
    try {
        const int64_t uses = known ? *known : db::Mapped([&] {
            return dao::MallBenefitCodeOrderLogs.Ctx(ctx)
                .Where(dao::MallBenefitCodeOrderLogs.Columns().OrderId, orderId)
                .Count();
        });
        if (uses == 0) return 0;
        auto order = service::mall::Order().GetByOrderId(ctx, memberId, orderId);
        service::mall::MallBenefitCode().PromoLog(ctx, service::mall::kPromoDel, memberId, order);
        return static_cast<size_t>(uses);
    } catch (const std::exception& e) {
        utility::Error("记录折扣码删除失败:" + orderId + " " + e.what());
        return std::nullopt;
    }
}

// Publishes the stock return of the orders, 6 at a time (each log row comes back once).
// Answers the orders of the batches whose return failed.
std::vector<std::string> ReturnUnits(model::Context& ctx, const std::vector<std::string>& orderIds) {
    std::vector<std::string> failed;
    for (const auto& batch : CloseBatches(orderIds)) {
        try {
            eventdomain::Stock().Publish(ctx, eventdomain::kReturnShardingInventory,
                                         eventdomain::ReturnShardingInventory{batch});
        } catch (const std::exception& e) {
            utility::Error("Task_ReturnShardingInventory_Err:" + std::string(e.what()) + " " +
                           nlohmann::json(batch).dump());
            failed.insert(failed.end(), batch.begin(), batch.end());
        }
    }
    return failed;
}

// Close first, give back after: only the orders this call closed return their units and their
// promotion use; an order paid meanwhile keeps both. Answers the orders whose close failed
// otherwise than by finding them moved on; counts the closed ones, and those whose units or
// promotion use did not come back, in the tally.
std::set<std::string> CloseAndGiveBack(model::Context& ctx, const std::vector<std::string>& orderIds,
                                       std::map<std::string, int64_t>& memberOf, CloseTally& tally) {
    std::set<std::string> failed;
    for (const auto& batch : CloseBatches(orderIds)) {
        std::vector<std::string> closed;
        try {
            // The batch's orders in one step; an order paid meanwhile is left out.
            const auto written = orderdomain::CallAll(ctx, batch, orderdomain::ORDER_CLOSED,
                                                      orderdomain::ORDER_WAIT_PAYMENT);
            const std::set<std::string> done(written.begin(), written.end());
            for (const auto& id : batch)
                if (done.count(id)) closed.push_back(id);
        } catch (const std::exception& e) {
            // Nothing of the batch was written: each order on its own, so that one that fails
            // keeps only itself waiting.
            utility::Info("CloseTimeOutOrder: closing " + nlohmann::json(batch).dump() + " at once failed, one by one now: " +
                          e.what());
            for (const auto& id : batch) {
                bool closeFailed = false;
                if (CloseDueOrder(ctx, id, closeFailed)) closed.push_back(id);
                if (closeFailed) failed.insert(id);
            }
        }
        if (closed.empty()) continue;
        tally.closed += closed.size();
        for (auto& id : ReturnUnits(ctx, closed)) tally.leftForRepair.insert(std::move(id));
        const auto uses = UsesOf(ctx, closed);
        for (const auto& id : closed) {
            std::optional<int64_t> known;
            if (uses) known = uses->count(id) ? uses->at(id) : 0;
            if (auto back = GiveBackPromotion(ctx, id, memberOf[id], known))
                tally.usesBack += *back;
            else
                tally.leftForRepair.insert(id);
        }
    }
    return failed;
}

// What a failed run can leave behind, found again by every run. A prepay that ended at least
// kRepairAge ago is no longer any running close's: its run has had its minute.
constexpr int64_t kRepairAge = 60;
// Closed orders that still hold units or a promotion use are looked for among the orders placed
// this long ago, along the index on (status, create_time).
constexpr int64_t kRepairWindow = 7 * 24 * 3600;

// A repair's read; its failure is logged and answered as none (the next run reads again).
template <class F>
std::optional<db::Result> RepairRead(const char* what, F&& query) {
    try {
        return db::Mapped(std::forward<F>(query));
    } catch (const std::exception& e) {
        utility::Error(std::string("CloseTimeOutOrder: ") + what + ": " + e.what());
        return std::nullopt;
    }
}

int64_t IntCell(const db::Cell& c) { return c.type == db::Cell::Type::UInt ? static_cast<int64_t>(c.u) : c.i; }

// Orders still waiting for payment under a prepay that is no longer "PREPAID" and has ended: a
// claimed prepay whose closes failed and could not be set back, or a prepay that a paid order
// of another shop completed. Each is closed (conditionally) as a due one is. Answers whether a
// read or a close failed.
bool CloseStrays(model::Context& ctx, const utility::DateTime& now, CloseTally& tally) {
    auto found = RepairRead("waiting orders of ended prepays", [&] {
        return db::DB().Query(
            "SELECT o.order_id, p.member_id FROM mall_order o "
            "JOIN mall_prepay_details d ON d.detail_id = o.order_id "
            "JOIN mall_prepay p ON p.prepay_id = d.prepay_id "
            "WHERE o.status = 'ORDER_WAIT_PAYMENT' AND p.status IN ('CLOSED', 'COMPLETED') "
            "AND p.end_time <= ? ORDER BY o.id LIMIT ?",
            {utility::DateTime::FromUnix(now.unix - kRepairAge), kClosePage}, &ctx);
    });
    if (!found) return true;
    const db::Result& rows = *found;
    std::vector<std::string> orderIds;
    std::map<std::string, int64_t> memberOf;
    for (size_t i = 0; i < rows.Rows(); ++i) {
        orderIds.push_back(rows.At(i, 0).text);
        memberOf[orderIds.back()] = IntCell(rows.At(i, 1));
    }
    return !CloseAndGiveBack(ctx, orderIds, memberOf, tally).empty();
}

// Closed orders that still hold reserved units or a promotion use (their return or give-back
// failed after the close): the units go back, then the use, by the steps the close takes.
// Reads page after page along (create_time, id) until a short page or the run must stop.
void RepairClosed(model::Context& ctx, const utility::DateTime& now, const std::function<bool()>& keepGoing,
                  CloseTally& tally) {
    const utility::DateTime from = utility::DateTime::FromUnix(now.unix - kRepairWindow);
    const utility::DateTime ended = utility::DateTime::FromUnix(now.unix - kRepairAge);
    utility::DateTime afterTime = from;
    int64_t afterId = 0;
    for (;;) {
        auto found = RepairRead("closed orders holding units or a promotion use", [&] {
            return db::DB().Query(
                "SELECT o.id, o.create_time, o.order_id, p.member_id, "
                "EXISTS (SELECT 1 FROM mall_stockchange_log l WHERE l.order_id = o.order_id) AS held "
                "FROM mall_order o "
                "JOIN mall_prepay_details d ON d.detail_id = o.order_id "
                "JOIN mall_prepay p ON p.prepay_id = d.prepay_id "
                "WHERE o.status = 'ORDER_CLOSED' AND o.create_time >= ? AND (o.create_time > ? OR o.id > ?) "
                "AND p.end_time <= ? "
                "AND (EXISTS (SELECT 1 FROM mall_stockchange_log l WHERE l.order_id = o.order_id) "
                "OR (p.member_id <> 0 AND EXISTS (SELECT 1 FROM mall_benefit_code_order_logs u "
                "WHERE u.order_id = o.order_id))) "
                "ORDER BY o.create_time, o.id LIMIT ?",
                {from, afterTime, afterId, ended, kClosePage}, &ctx);
        });
        if (!found || found->Rows() == 0) return;
        const db::Result& rows = *found;
        std::vector<std::string> held, orderIds;
        std::map<std::string, int64_t> memberOf;
        for (size_t i = 0; i < rows.Rows(); ++i) {
            const std::string& id = rows.At(i, 2).text;
            orderIds.push_back(id);
            memberOf[id] = IntCell(rows.At(i, 3));
            if (IntCell(rows.At(i, 4)) != 0) held.push_back(id);
        }
        if (!held.empty()) {
            utility::Info("CloseTimeOutOrder: returning the units still held by closed orders " +
                          nlohmann::json(held).dump());
            const auto lost = ReturnUnits(ctx, held);
            tally.returned += held.size() - lost.size();
            tally.leftForRepair.insert(lost.begin(), lost.end());
        }
        // The use of every order found goes back; one already given back changes nothing.
        for (const auto& id : orderIds) {
            if (memberOf[id] == 0) continue;
            auto uses = GiveBackPromotion(ctx, id, memberOf[id]);
            if (!uses) {
                tally.leftForRepair.insert(id);
            } else if (*uses > 0) {
                ++tally.givenBack;
                tally.usesBack += *uses;
            }
        }
        if (rows.Rows() < static_cast<size_t>(kClosePage) || (keepGoing && !keepGoing())) return;
        const size_t last = rows.Rows() - 1;
        afterId = IntCell(rows.At(last, 0));
        auto at = utility::DateTime::Parse(rows.At(last, 1).text);
        if (!at) return;
        afterTime = *at;
    }
}

// One pass over a page of due prepays. Answers the prepays read (0: none due, or the read
// failed); counts what it did in the tally, and sets `failed` when a claim or a close failed.
size_t CloseDuePage(model::Context& ctx, CloseTally& tally, bool& failed) {
    std::vector<dao::PrepayList> due;
    try {
        due = service::mall::Prepay().GetShouldBeClosedList(ctx, timeutil::NowUTC(), kClosePage);
    } catch (const xerror::Error& e) {
        if (e == xerror::NO_DATA) return 0;  // none due
        tally.readFailure = e.what();
        return 0;  // the next run tries again
    } catch (const std::exception& e) {
        tally.readFailure = e.what();
        return 0;
    }
    std::vector<std::string> prepayIds;
    for (const auto& p : due) prepayIds.push_back(p.Prepay.PrepayId);

    // Claim first: only the prepays this run moved from "PREPAID" to "CLOSED" go on, so a
    // prepay that another run claimed, or that a payment completed, is left alone.
    std::set<std::string> claimed;
    for (const auto& batch : CloseBatches(prepayIds)) {
        try {
            // The batch in one step (the prepays still "PREPAID" among it).
            for (auto& id : service::mall::Prepay().UpdateByPrepayIdsWritten(
                     ctx, batch, db::Data{{"status", kClaimedStatus}}, kDueStatus))
                claimed.insert(std::move(id));
            continue;
        } catch (const std::exception&) {
            // Nothing of the batch was written: each prepay on its own.
        }
        std::vector<std::string> lost;
        std::string error;
        for (const auto& id : batch) {
            try {
                if (service::mall::Prepay().UpdateByPrepayId(ctx, id, db::Data{{"status", kClaimedStatus}},
                                                             kDueStatus) > 0)
                    claimed.insert(id);
            } catch (const std::exception& e) {
                if (error.empty()) error = e.what();
                lost.push_back(id);
            }
        }
        if (!lost.empty()) {
            failed = true;
            tally.retried += lost.size();
            utility::Error("Task_UpdateByPrepayIds_Err:" + error + " " + nlohmann::json(lost).dump());
        }
    }

    std::vector<std::string> orderIds;
    std::map<std::string, int64_t> memberOf;
    std::map<std::string, std::string> prepayOf;
    for (const auto& p : due) {
        if (!claimed.count(p.Prepay.PrepayId)) continue;
        for (const auto& d : p.Details) {
            orderIds.push_back(d.DetailId);
            memberOf[d.DetailId] = p.Prepay.MemberId;
            prepayOf[d.DetailId] = p.Prepay.PrepayId;
        }
    }

    std::map<std::string, std::vector<std::string>> unclaim;  // prepay: its orders not closed
    for (const auto& id : CloseAndGiveBack(ctx, orderIds, memberOf, tally)) unclaim[prepayOf[id]].push_back(id);
    for (const auto& [prepayId, orders] : unclaim) {
        if (UnclaimPrepay(ctx, prepayId))
            ++tally.retried;
        else
            tally.leftForRepair.insert(orders.begin(), orders.end());
    }
    if (!unclaim.empty()) failed = true;
    return due.size();
}

// Answers whether the run read to the end of the due prepays (a last read of fewer than a page).
bool CloseDuePrepays(model::Context& ctx, const std::function<bool()>& keepGoing, CloseTally& tally) {
    for (;;) {
        bool failed = false;
        const size_t read = CloseDuePage(ctx, tally, failed);
        if (read == 0) return false;
        if (read < static_cast<size_t>(kClosePage)) return true;
        // A failed claim or close leaves its prepays for the next run: reading on would find
        // them again at once.
        if (failed || (keepGoing && !keepGoing())) return false;
    }
}

}  // namespace

void CloseTimeOutPrepays(model::Context& ctx, const std::function<bool()>& keepGoing) {
    CloseTally tally;
    const bool completed = CloseDuePrepays(ctx, keepGoing, tally);
    // The line says what the run did; "Completed" only for a run in which nothing failed.
    if (tally.Failed())
        utility::Error("CloseTimeOutOrder=>Failed: " + tally.Text());
    else if (completed)
        utility::Info(std::string(kCloseCompletedLine) + " " + tally.Text());
    if (keepGoing && !keepGoing()) return;
    const utility::DateTime now = timeutil::NowUTC();
    // A failed close leaves the rest for the next run.
    CloseTally repair;
    if (!CloseStrays(ctx, now, repair)) RepairClosed(ctx, now, keepGoing, repair);
    if (repair.Failed())
        utility::Error("CloseTimeOutOrder=>Repair failed: " + repair.Text());
    else if (repair.Did())
        utility::Info("CloseTimeOutOrder=>Repaired: " + repair.Text());
}

void sOrder::CloseTimeOutOrder(model::Context& ctx) {
    // One run at a time across processes: a run that outlasts its minute keeps the next one off,
    // and the lease is renewed while a page is under way, however long it takes.
    std::optional<redisservice::Lease> lease;
    try {
        lease.emplace(redisservice::RedisService(), kCloseRunLock, closeRunTtl);
    } catch (const xerror::Error& e) {
        if (e == xerror::LOCK_IN_USE) return;
        utility::Error(std::string("CloseTimeOutOrder:") + e.what());
        return;
    } catch (const std::exception& e) {
        utility::Error(std::string("CloseTimeOutOrder:") + e.what());
        return;
    }
    CloseTimeOutPrepays(ctx, [&] { return lease->Held(); });
}

}  // namespace logic::mall
