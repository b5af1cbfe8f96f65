// Hooks of the HTTP server. GlobalLog runs after the reply of every request has been written
// (the server's after-output point): it records the time taken and hands the request to the
// request log (ILog::AutoLog) on a small pool of its own, off the request's path.
//
// The pool is bounded: `tarvo.log.workers` threads (default 2) and at most `tarvo.log.pending`
// waiting requests (default 1024), both read when the first request arrives. A request that
// finds the queue full is logged on its own task (after its reply was written), which holds its
// connection back until the log has caught up: a served request is never left unlogged for want
// of room. Such requests are counted (`inlined`) and the first of each run is written to the
// error log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace http {
class Request;
}

namespace hook {

struct sHook {
    // Never fails the request: a request without a Context (no route, static files, status
    // pages) is skipped, and what AutoLog throws stays in its task.
    static void GlobalLog(const std::shared_ptr<http::Request>& r);
};

// What the hook has done so far in this process.
struct LogStats {
    uint64_t seen = 0;     // requests the hook was called for
    uint64_t queued = 0;   // handed to the pool, or run on the caller's task (PostOrRun)
    uint64_t done = 0;     // AutoLog returned or failed
    uint64_t dropped = 0;  // refused by a full queue (Post)
    uint64_t inlined = 0;  // found the queue full and ran on the caller's task (PostOrRun)
};
LogStats Stats();

// A fixed number of threads running a task over a bounded queue of requests (the pool behind
// GlobalLog; tests build their own).
class LogPool {
public:
    using Task = std::function<void(const std::shared_ptr<http::Request>&)>;
    LogPool(int workers, size_t pending, Task task);
    ~LogPool();  // lets the threads finish what is queued, then joins them
    LogPool(const LogPool&) = delete;
    LogPool& operator=(const LogPool&) = delete;

    // Queues the request; false (and the drop counted and logged) when the queue is full.
    bool Post(std::shared_ptr<http::Request> r);
    // Queues the request, or, when the queue is full, runs the task on the calling thread.
    void PostOrRun(std::shared_ptr<http::Request> r);
    // Counts a request the hook saw but did not queue.
    void Skip();
    LogStats Stats();
    bool Wait(const std::function<bool(const LogStats&)>& until, std::chrono::milliseconds limit);

private:
    void Loop();

    Task task_;
    size_t capacity_;
    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<http::Request>> queue_;
    LogStats stats_;
    bool full_ = false;  // the queue was found full since it was last empty (the first is logged)
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
// Waits until `until` holds for the statistics, at most `limit`; answers whether it holds.
bool WaitStats(const std::function<bool(const LogStats&)>& until, std::chrono::milliseconds limit);

}  // namespace hook
