// The scheduled jobs that run in every process: closing unpaid prepays, binding customers to
// grades, refreshing search-console tokens, queueing the daily URL-index check, relaying
// the order-flow messages left in the outbox (every 10 s), asking the gateway again for
// refunds still waiting for their notification (every minute, at second 30) and giving the
// stock pool the refunded units its commit could not (every minute, at second 45).
//
// Every process runs every job, but a job's tick runs in one process only: a run first takes
// the Redis lock "cron_lock_<job>_<tick>" (held until the next tick is due) and is skipped
// when another process holds it. The grade pass also holds a run lock for its whole run.
#pragma once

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

// Publishes a JSON message to a bare topic name (the queue's SendMsg puts the prefix in
// front). Set by the composition root once the queue is wired; a job that needs it while it is
// unset fails its run, which is logged.
using Publisher = std::function<void(model::Context&, std::string_view topic, std::string_view json)>;
void SetPublisher(Publisher p);

// Where a run takes its lock; called per run, so a process without Redis fails its runs (each
// fault logged) instead of ending.
using RedisSource = std::function<redisservice::RedisService()>;

// Registers the seven jobs on `s`. A job that cannot be registered is logged (see Start) and the
// others are still registered.
void RegisterJobs(Scheduler& s, RedisSource redis);

// Registers the jobs on the process's scheduler (system clock) and returns at once. The
// scheduler stops (the runs under way finish) in utility::RunExitHooks.
void Start();

}  // namespace cron
