#include "app/hook/hook.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/model/context.h"
#include "app/service/sys/log.h"
#include "internal/http/request.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"

namespace hook {
namespace {

constexpr int64_t kDefaultWorkers = 2;
constexpr int64_t kDefaultPending = 1024;

// The request-log pool: a fixed number of threads over a bounded queue. It lives for the
// whole process (its threads are never joined), so that no request task outlives it.
class LogPool {
public:
    static LogPool& Get() {
        static LogPool* pool = new LogPool();
        return *pool;
    }

    // False when the queue is full.
    bool Post(std::shared_ptr<http::Request> r) {
        std::unique_lock lk(mu_);
        ++stats_.seen;
        if (queue_.size() >= capacity_) {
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

    void Skip() {
        {
            std::lock_guard lk(mu_);
            ++stats_.seen;
        }
        changed_.notify_all();
    }

    LogStats Stats() {
        std::lock_guard lk(mu_);
        return stats_;
    }

    bool Wait(const std::function<bool(const LogStats&)>& until, std::chrono::milliseconds limit) {
        std::unique_lock lk(mu_);
        return changed_.wait_for(lk, limit, [&] { return until(stats_); });
    }

private:
    LogPool() {
        int64_t workers = kDefaultWorkers, pending = kDefaultPending;
        try {
            workers = cfgutil::GetInt("tarvo.log.workers", kDefaultWorkers);
            pending = cfgutil::GetInt("tarvo.log.pending", kDefaultPending);
        } catch (const std::exception&) {
        }
        if (workers < 1) workers = 1;
        if (pending < 1) pending = 1;
        capacity_ = static_cast<size_t>(pending);
        for (int64_t i = 0; i < workers; ++i) std::thread([this] { Loop(); }).detach();
    }

    void Loop() {
        while (true) {
            std::shared_ptr<http::Request> r;
            {
                std::unique_lock lk(mu_);
                work_.wait(lk, [&] { return !queue_.empty(); });
                r = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                service::sys::Log().AutoLog(*r->Context());
            } catch (const std::exception& e) {
                utility::Error(std::string("request log: ") + e.what());
            }
            r.reset();
            {
                std::lock_guard lk(mu_);
                ++stats_.done;
            }
            changed_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<http::Request>> queue_;
    size_t capacity_ = kDefaultPending;
    LogStats stats_;
};

}  // namespace

void sHook::GlobalLog(const std::shared_ptr<http::Request>& r) {
    LogPool& pool = LogPool::Get();
    model::Context* ctx = r ? r->Context() : nullptr;
    if (!ctx) {
        pool.Skip();
        return;
    }
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    ctx->TakeUpTime = static_cast<int64_t>(now) - r->ArrivalMs();
    pool.Post(r);
}

LogStats Stats() { return LogPool::Get().Stats(); }

bool WaitStats(const std::function<bool(const LogStats&)>& until, std::chrono::milliseconds limit) {
    return LogPool::Get().Wait(until, limit);
}

}  // namespace hook
