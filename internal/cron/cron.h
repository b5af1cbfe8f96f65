// The scheduled jobs that run in every process: closing unpaid prepays, binding customers to
// grades, refreshing search-console tokens, queueing the daily URL-index check, relaying
// the order-flow messages left in the outbox (every 10 s), asking the gateway again for
// refunds still waiting for their notification (every minute, at second 30), giving the
// stock pool the refunded units its commit could not (every minute, at second 45) and bringing
// the console dashboard's kept figures of every shop up to date (every minute, at second 15,
// and once a few seconds after the start).
//
// Every process runs every job, but a job's tick runs in one process only: a run first takes
// the Redis lock "cron_lock_<job>_<tick>" (held until the next tick is due) and is skipped
// when another process holds it. The grade pass and the dashboard's job also hold a run lock
// for their whole run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/service/redisservice/redisservice.h"
#include "internal/cron/scheduler.h"

namespace model {
class Context;
}

namespace cron {

// The run lock of the grade pass: held for the whole run, renewed every third of its time to
// live; a run finding it held is skipped.
inline constexpr const char* kGradePassRunLock = "cron_run_AutomaticallyBindUsers";
inline constexpr int64_t kGradePassRunLockTtl = 30;

// The dashboard's job: its run lock (as the grade pass's) and the delay of its run after the
// start, which fills the shops of a new or upgraded database before their first requests.
inline constexpr const char* kTongjiRunLock = "cron_run_KeepTongjiDays";
inline constexpr int64_t kTongjiRunLockTtl = 30;
inline constexpr std::chrono::seconds kTongjiStartDelay{5};

// The stock pool's reconciliation: its run lock (as the grade pass's), so that one process at a
// time compares every warehouse's pool with the database.
inline constexpr const char* kReconcileRunLock = "cron_run_ReconcileStockPool";
inline constexpr int64_t kReconcileRunLockTtl = 60;

// Publishes a JSON message to a bare topic name (the queue's SendMsg puts the prefix in
// front). Set by the composition root once the queue is wired; a job that needs it while it is
// unset fails its run, which is logged.
using Publisher = std::function<void(model::Context&, std::string_view topic, std::string_view json)>;
void SetPublisher(Publisher p);

// Where a run takes its lock; called per run, so a process without Redis fails its runs (each
// fault logged) instead of ending.
using RedisSource = std::function<redisservice::RedisService()>;

// One run of the dashboard's job: under its run lock (skipped when a run is under way), the
// shops of adminController::tongji::ShopsToKeep one at a time, each counted by `keep` (empty:
// tongji::KeepDays at the present time). A shop that fails is logged and the others go on; a
// cancelled context (the process stopping) ends the run before the next shop, and the database
// stops the statement under way.
using ShopKeeper = std::function<void(model::Context&, int64_t shopId)>;
void KeepTongjiDays(const RedisSource& redis, model::Context& ctx, const ShopKeeper& keep = {});

// One run of the reconciliation: under its run lock (skipped when a run is under way), every
// warehouse's pool compared with the database and rebuilt where it differs
// (inventory::Pool::Reconcile), each change logged.
void ReconcileStockPool(const RedisSource& redis, model::Context& ctx);

// Registers the ten jobs on `s`. A job that cannot be registered is logged (see Start) and the
// others are still registered.
void RegisterJobs(Scheduler& s, RedisSource redis);

// Registers the jobs on the process's scheduler (system clock), with the dashboard job's run
// after the start, and returns at once. The scheduler stops (the runs under way finish) in
// utility::RunExitHooks.
void Start();

}  // namespace cron
