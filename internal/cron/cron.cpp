#include "internal/cron/cron.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/controller/adminController/tongji.h"
#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/domain/orderdomain/outbox.h"
#include "app/domain/orderdomain/placement/placement.h"
#include "app/domain/orderdomain/refund/aftersale.h"
#include "app/model/context.h"
#include "app/service/admin/google.h"
#include "app/service/admin/membergrade.h"
#include "app/service/mall/order.h"
#include "app/service/redisservice/lease.h"
#include "app/service/registry.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/exithooks.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace cron {
namespace {

std::mutex gPublisherMu;
Publisher gPublisher;

// The implementation of an interface; a missing one fails the run (logged by the scheduler)
// instead of ending the process.
template <class I>
I& Registered(std::string_view name) {
    if (!service::Slot<I>::Has())
        throw std::runtime_error("implement not found for interface " + std::string(name) +
                                 ", forgot register?");
    return service::Slot<I>::Get(name);
}

void Publish(model::Context& ctx, std::string_view topic, std::string_view json) {
    Publisher p;
    {
        std::lock_guard lk(gPublisherMu);
        p = gPublisher;
    }
    if (!p)
        throw std::runtime_error("no queue publisher is set: the message to " + std::string(topic) +
                                 " is not sent");
    p(ctx, topic, json);
}

using Body = std::function<void(model::Context&)>;

// A job: its body runs under the tick's lock, on a fresh context of its own. A stoppable job's
// context is cancelled when the scheduler stops (the statement under way is stopped too), so
// a process stop does not wait for the rest of a long run.
Job Locked(RedisSource redis, Schedule schedule, Body body, bool stoppable) {
    return [redis = std::move(redis), schedule, body = std::move(body), stoppable](const Run& run) {
        // The lock lives until the next tick is due, so a process whose clock lags a little
        // cannot run the same tick again after this run has ended.
        auto next = schedule.Next(run.tick);
        int64_t ttl = next ? (*next - run.tick).count() : 60;
        std::string key = "cron_lock_" + run.name + "_" + std::to_string(run.tick.time_since_epoch().count());
        try {
            redis().TryLock(key, ttl < 1 ? 1 : ttl);
        } catch (const xerror::Error& e) {
            if (e == xerror::LOCK_IN_USE) return;  // another process runs this tick
            throw;
        }
        model::Context ctx = model::Context::Background();
        if (stoppable) ctx.Cancel = run.stopping;
        body(ctx);
    };
}

void CloseTimeOutOrder(model::Context& ctx) {
    Registered<service::mall::IOrder>("IOrder").CloseTimeOutOrder(ctx);
}

bool Stopping(const model::Context& ctx) { return ctx.Cancel && ctx.Cancel->load(); }

// Runs `body` under the run lock `key`, held as a lease for the whole run (renewed while it
// lasts), so that a run outlasting its tick keeps the next ticks' runs, in any process, off; a
// run finding the lock held is skipped. A failure is logged as the job's error, or as its stop
// when the context was cancelled (the process stopping).
template <class F>
void UnderRunLock(const RedisSource& redis, const char* key, int64_t ttl, model::Context& ctx, const char* job,
                  F&& body) {
    try {
        std::optional<redisservice::Lease> lease;
        try {
            lease.emplace(redis(), key, ttl);
        } catch (const xerror::Error& e) {
            if (e == xerror::LOCK_IN_USE) return;  // a run is under way
            throw;
        }
        body();
    } catch (const std::exception& e) {
        if (Stopping(ctx)) {
            utility::Info(std::string(job) + ": stopped with the process: " + e.what());
            return;
        }
        utility::Error(std::string(job) + "Error:" + e.what());
    }
}

// The grade pass: a run that outlasts its five minutes keeps the next tick's run off.
void AutomaticallyBindUsers(const RedisSource& redis, model::Context& ctx) {
    UnderRunLock(redis, kGradePassRunLock, kGradePassRunLockTtl, ctx, "AutomaticallyBindUsers", [&] {
        auto& grades = Registered<service::admin::IMemberGrade>("IMemberGrade");
        while (!grades.AutoBindMember(ctx)) {
            if (Stopping(ctx)) return;
        }
    });
}

void AutoRefreshGoogleToken(model::Context& ctx) {
    auto& google = Registered<service::admin::IGoogle>("IGoogle");
    try {
        google.RefreshToken(ctx);
    } catch (const std::exception&) {
        // Not reported: the next minute tries again.
    }
}

void AutoSeoGoogleUrlIndex(model::Context& ctx) {
    // The record SynchronizeProducts with no shop and no token; the send's result is ignored
    // (a missing publisher is a fault of the set-up and is logged).
    Publish(ctx, "google_url_index", R"({"shop_id":0,"token":""})");
}

// A job's body whose failure is logged as `what` followed by the error.
Body LoggedAs(const char* what, Body f) {
    return [what, f = std::move(f)](model::Context& ctx) {
        try {
            f(ctx);
        } catch (const std::exception& e) {
            utility::Error(std::string(what) + e.what());
        }
    };
}

struct JobDef {
    const char* name;
    const char* expr;
    Body body;
    const char* registerError;  // logged when registering fails; nullptr: not reported
    bool stoppable = false;     // its context is cancelled when the scheduler stops
};

}  // namespace

void KeepTongjiDays(const RedisSource& redis, model::Context& ctx, const ShopKeeper& keep) {
    using adminController::tongji;
    UnderRunLock(redis, kTongjiRunLock, kTongjiRunLockTtl, ctx, "KeepTongjiDays", [&] {
        for (int64_t shop : tongji::ShopsToKeep(ctx, utility::DateTime::Now())) {
            if (Stopping(ctx)) return;
            try {
                if (keep)
                    keep(ctx, shop);
                else
                    tongji::KeepDays(ctx, shop, utility::DateTime::Now());
            } catch (const std::exception& e) {
                if (Stopping(ctx)) throw;  // the statement stopped with the process
                utility::Error("KeepTongjiDaysError:shop " + std::to_string(shop) + ": " + e.what());
            }
        }
    });
}

void ReconcileStockPool(const RedisSource& redis, model::Context& ctx) {
    UnderRunLock(redis, kReconcileRunLock, kReconcileRunLockTtl, ctx, "ReconcileStockPool", [&] {
        model::Context bg = model::Context::Background();
        inventory::Pool pool(bg);
        pool.Reconcile(inventory::Pool::WarehousesOf(ctx, 0));
    });
}

void SetPublisher(Publisher p) {
    std::lock_guard lk(gPublisherMu);
    gPublisher = std::move(p);
}

void RegisterJobs(Scheduler& s, RedisSource redis) {
    // The relay takes a lock of its own besides the tick's: a run that outlasts its tick must
    // not overlap the next one.
    auto relay = LoggedAs("RelayOrderFlowError:",
                          [redis](model::Context& ctx) { orderdomain::RelayOrderFlow(ctx, redis()); });
    // The sweep holds a run lock of its own too.
    auto picks = LoggedAs("ReturnAbandonedPicksError:",
                          [](model::Context& ctx) { placement::SweepAbandonedPicks(ctx); });
    auto redriveRefunds =
        LoggedAs("RedriveRefundsError:", [](model::Context& ctx) { refund::RedriveRefunds(ctx); });
    auto redriveStockCredits = LoggedAs("RedriveStockCreditsError:",
                                        [](model::Context& ctx) { eventdomain::RedriveStockCredits(ctx); });
    auto gradePass = [redis](model::Context& ctx) { AutomaticallyBindUsers(redis, ctx); };
    auto tongjiDays = [redis](model::Context& ctx) { KeepTongjiDays(redis, ctx); };
    auto reconcile = [redis](model::Context& ctx) { ReconcileStockPool(redis, ctx); };
    const JobDef jobs[] = {
        {"CloseTimeOutOrder", "0 */1 * * * *", CloseTimeOutOrder, "CloseTimeOutOrderRunningError:"},
        {"AutomaticallyBindUsers", "0 */5 * * * *", gradePass, "AutomaticallyBindUsersError:", true},
        {"AutoRefreshGoogleToken", "0 */1 * * * *", AutoRefreshGoogleToken, nullptr},
        {"AutoSeoGoogleUrlIndex", "0 0 0 */1 * *", AutoSeoGoogleUrlIndex, nullptr},
        {"RelayOrderFlow", "*/10 * * * * *", relay, "RelayOrderFlowError:"},
        {"RedriveRefunds", "30 */1 * * * *", redriveRefunds, "RedriveRefundsError:"},
        {"RedriveStockCredits", "45 */1 * * * *", redriveStockCredits, "RedriveStockCreditsError:"},
        {"ReturnAbandonedPicks", "*/10 * * * * *", picks, "ReturnAbandonedPicksError:"},
        {"KeepTongjiDays", "15 */1 * * * *", tongjiDays, "KeepTongjiDaysError:", true},
        {"ReconcileStockPool", "50 */1 * * * *", reconcile, "ReconcileStockPoolError:"},
    };
    for (const auto& j : jobs) {
        try {
            s.Add(j.name, j.expr, Locked(redis, Schedule::Parse(j.expr), j.body, j.stoppable));
        } catch (const std::exception& e) {
            if (j.registerError) utility::Error(std::string(j.registerError) + e.what());
        }
    }
}

void Start() {
    // Lives for the whole process; a short command ends its jobs with the process.
    static Scheduler* scheduler = [] {
        auto* s = new Scheduler(std::make_shared<SystemClock>());
        RedisSource redis = [] {
            if (cfgutil::Get("redis.default.address").empty())
                throw std::runtime_error("redis.default.address is not set: the job cannot take its lock");
            return redisservice::NewRedisService();
        };
        RegisterJobs(*s, redis);
        // The dashboard's figures of a new or upgraded database filled before the merchants'
        // first requests, on a worker of the scheduler (the start does not wait for it).
        s->After("KeepTongjiDaysAtStart", kTongjiStartDelay, [redis](const Run& run) {
            model::Context ctx = model::Context::Background();
            ctx.Cancel = run.stopping;
            KeepTongjiDays(redis, ctx);
        });
        s->Start();
        // The jobs use the database and Redis pools and the logger: they end before those do.
        utility::OnExit([s] { s->Stop(); });
        return s;
    }();
    (void)scheduler;
}

}  // namespace cron
