#include "app/domain/orderdomain/outbox.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/mall_order_flow_outbox.h"
#include "app/model/entity/mall_order_flow_outbox.h"
#include "app/service/job/job.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace orderdomain {
namespace {

constexpr int64_t kRelayBatch = 100;   // rows read at a time by the relay
constexpr int64_t kRelayLockTtl = 60;  // seconds; renewed after every message

// Publishes one outbox row. A failed publish is logged and answers false (the row stays for the
// relay).
bool Publish(model::Context& ctx, const std::string& body) {
    try {
        job::SendJson(ctx, body, kOrderFlowTopic);
        return true;
    } catch (const std::exception& e) {
        utility::Error(std::string("订单状态流转失败:") + e.what());
        return false;
    }
}

// Removes the rows of messages sent. A failed removal is logged only: the messages are out, and
// the relay may send them once more.
void RemoveRows(model::Context& ctx, const std::vector<uint64_t>& ids) {
    if (ids.empty()) return;
    try {
        dao::MallOrderFlowOutbox.Ctx(ctx).WhereIn(dao::MallOrderFlowOutbox.Columns().Id, ids).Delete();
    } catch (const std::exception& e) {
        std::string list;
        for (uint64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
        utility::Error("order_flow outbox rows " + list + " were published but not removed: " + e.what());
    }
}

// Publishes one outbox row and removes it (see Publish and RemoveRows).
bool PublishRow(model::Context& ctx, uint64_t id, const std::string& body) {
    if (!Publish(ctx, body)) return false;
    RemoveRows(ctx, {id});
    return true;
}

}  // namespace

void StageOrderFlow(model::Context& ctx, const OrderFlow& message) { StageOrderFlows(ctx, {message}); }

void StageOrderFlows(model::Context& ctx, const std::vector<OrderFlow>& messages) {
    if (messages.empty()) return;
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (const auto& message : messages) {
        entity::MallOrderFlowOutbox row;
        row.OrderId = message.OrderId;
        row.Body = rec::ToJson(message).dump();
        row.CreateTime = timeutil::NowUTC();
        auto id = static_cast<uint64_t>(
            db::Mapped([&] { return dao::MallOrderFlowOutbox.Ctx(ctx).InsertAndGetId(row); }));
        rows.emplace_back(id, std::move(row.Body));
    }
    db::OnCommit(ctx, [rows = std::move(rows)] {
        // After the commit: the caller's context and its transaction are done with.
        model::Context bg = model::Context::Background();
        std::vector<uint64_t> sent;
        for (const auto& [id, body] : rows)
            if (Publish(bg, body)) sent.push_back(id);
        RemoveRows(bg, sent);
    });
}

int64_t RelayOrderFlow(model::Context& ctx, const redisservice::RedisService& redis) {
    std::optional<redisservice::LockGuard> lock;
    try {
        lock.emplace(redis, kRelayLock, kRelayLockTtl);
    } catch (const xerror::Error& e) {
        if (e == xerror::LOCK_IN_USE) return 0;  // another run is at it
        throw;
    }
    const auto& c = dao::MallOrderFlowOutbox.Columns();
    const utility::DateTime cutoff = utility::DateTime::FromUnix(timeutil::NowUTC().unix - kRelayAge);
    int64_t sent = 0;
    uint64_t after = 0;
    for (;;) {
        auto rows = db::Mapped([&] {
            return dao::MallOrderFlowOutbox.Ctx(ctx)
                .WhereGT(c.Id, after)
                .WhereLT(c.CreateTime, cutoff)
                .OrderAsc(c.Id)
                .Limit(kRelayBatch)
                .All<entity::MallOrderFlowOutbox>();
        });
        for (const auto& row : rows) {
            if (!PublishRow(ctx, row.Id, row.Body)) return sent;  // the broker is away: next run
            ++sent;
            after = row.Id;
            if (!lock->Renew(kRelayLockTtl)) return sent;  // the lock lapsed: another run may start
        }
        if (static_cast<int64_t>(rows.size()) < kRelayBatch) return sent;
    }
}

}  // namespace orderdomain
