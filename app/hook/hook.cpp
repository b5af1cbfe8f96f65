/*
 * Times served requests and feeds them to the request log through a bounded queue drained by
 * worker threads. GlobalLog asks the log whether a request is recorded, then either counts it as
 * skipped or stamps the time taken and passes it to the process-wide pool. The queue, the counters
 * and the stop flag share one mutex, while the logging task runs outside it. One condition
 * variable wakes workers, and the other wakes callers waiting on the counters.
 */
#include "app/hook/hook.h"

#include <string>

#include "app/model/context.h"
#include "app/service/sys/log.h"
#include "internal/http/request.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"

namespace hook {
namespace {

constexpr int64_t kDefaultWorkers = 2;
constexpr int64_t kDefaultPending = 1024;

// An exception that left a worker thread's function would end the process, so standard exceptions
// stop here and become an error line.
void AutoLog(const std::shared_ptr<http::Request>& r) {
    try {
        service::sys::Log().AutoLog(*r->Context());
    } catch (const std::exception& e) {
        utility::Error(std::string("request log: ") + e.what());
    }
}

// The pool of the process, built at the first request with the settings of that moment and
// kept for the life of the process (never destroyed, so no request task outlives it).
LogPool& ProcessPool() {
    // A function-local static is initialised once even when several first requests race. Holding a
    // pointer keeps the destructor, which joins the threads, from running at process exit.
    static LogPool* pool = [] {
        int64_t workers = kDefaultWorkers, pending = kDefaultPending;
        try {
            workers = cfgutil::GetInt("tarvo.log.workers", kDefaultWorkers);
            pending = cfgutil::GetInt("tarvo.log.pending", kDefaultPending);
        } catch (const std::exception&) {
        }
        // The clamp comes before the cast: a setting of -1 turned straight into size_t would be a
        // huge capacity, while here it becomes 1.
        return new LogPool(static_cast<int>(workers), static_cast<size_t>(pending < 1 ? 1 : pending), AutoLog);
    }();
    return *pool;
}

}  // namespace

LogPool::LogPool(int workers, size_t pending, Task task)
    : task_(std::move(task)), capacity_(pending < 1 ? 1 : pending) {
    for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) threads_.emplace_back([this] { Loop(); });
}

LogPool::~LogPool() {
    {
        // The flag changes under the mutex so that a worker which has just tested its wait
        // condition cannot miss the wake-up that follows.
        std::lock_guard lk(mu_);
        stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
}

bool LogPool::Post(std::shared_ptr<http::Request> r) {
    std::unique_lock lk(mu_);
    ++stats_.seen;
    if (queue_.size() >= capacity_) {
        // Copied while the lock is held, because the message below is built after the unlock.
        uint64_t dropped = ++stats_.dropped;
        lk.unlock();
        changed_.notify_all();
        utility::Error("request log: queue full, request not logged (" + std::to_string(dropped) +
                       " dropped so far)");
        return false;
    }
    ++stats_.queued;
    queue_.push_back(std::move(r));
    lk.unlock();
    work_.notify_one();
    changed_.notify_all();
    return true;
}

void LogPool::PostOrRun(std::shared_ptr<http::Request> r) {
    std::unique_lock lk(mu_);
    ++stats_.seen;
    ++stats_.queued;
    if (queue_.size() < capacity_) {
        // Finding the queue empty ends a full run, so the next overflow is reported again. Until
        // then further overflows are counted without a message.
        if (queue_.empty()) full_ = false;
        queue_.push_back(std::move(r));
        lk.unlock();
        work_.notify_one();
        changed_.notify_all();
        return;
    }
    const bool first = !full_;
    full_ = true;
    const uint64_t inlined = ++stats_.inlined;
    lk.unlock();
    if (first)
        utility::Error("request log: queue full, logging on the request's own task (" + std::to_string(inlined) +
                       " so far)");
    task_(r);
    {
        std::lock_guard g(mu_);
        ++stats_.done;
    }
    changed_.notify_all();
}

void LogPool::Skip() {
    {
        std::lock_guard lk(mu_);
        ++stats_.seen;
    }
    changed_.notify_all();
}

LogStats LogPool::Stats() {
    std::lock_guard lk(mu_);
    return stats_;
}

// The predicate runs with the mutex held, so it must not call Stats, Skip or another locking
// method of the same pool.
bool LogPool::Wait(const std::function<bool(const LogStats&)>& until, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return changed_.wait_for(lk, limit, [&] { return until(stats_); });
}

void LogPool::Loop() {
    while (true) {
        std::shared_ptr<http::Request> r;
        {
            std::unique_lock lk(mu_);
            work_.wait(lk, [&] { return stop_ || !queue_.empty(); });
            // Testing the queue rather than the flag lets queued requests finish after a stop.
            if (queue_.empty()) return;  // stopping, nothing left
            r = std::move(queue_.front());
            queue_.pop_front();
        }
        task_(r);
        // The worker's reference goes before the request counts as done, so a waiter that sees the
        // count is not racing with this reference.
        r.reset();
        {
            std::lock_guard lk(mu_);
            ++stats_.done;
        }
        changed_.notify_all();
    }
}

void sHook::GlobalLog(const std::shared_ptr<http::Request>& r) {
    LogPool& pool = ProcessPool();
    model::Context* ctx = r ? r->Context() : nullptr;
    // A request the log does not record never takes a place in the pool.
    bool recorded = false;
    try {
        cfgutil::RequestScope settings;  // the file looked at once for the three settings
        recorded = ctx && service::sys::Log().Recorded(*ctx);
    } catch (const std::exception& e) {
        utility::Error(std::string("request log: ") + e.what());
    }
    if (!recorded) {
        pool.Skip();
        return;
    }
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Set before the hand-over, because a worker may read the context at once. Arrival at 1000 ms
    // and a clock of 1250 ms give 250.
    ctx->TakeUpTime = static_cast<int64_t>(now) - r->ArrivalMs();
    pool.PostOrRun(r);
}

LogStats Stats() { return ProcessPool().Stats(); }

bool WaitStats(const std::function<bool(const LogStats&)>& until, std::chrono::milliseconds limit) {
    return ProcessPool().Wait(until, limit);
}

}  // namespace hook
