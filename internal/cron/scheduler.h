// A scheduler of named entries: repeating ones on six-field schedules (schedule.h) and one-shot
// timers. One loop thread waits on the clock and hands every due run to a small pool of
// worker threads, so a slow run delays no other entry (runs of one entry may overlap). A run
// that throws is reported to the fault handler (by default an error line in the log); the
// entry keeps its schedule.
//
//   cron::Scheduler s(std::make_shared<cron::SystemClock>());
//   s.Add("CloseTimeOutOrder", "0 */1 * * * *", [](const cron::Run& r) { ... });
//   s.Start();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "internal/cron/schedule.h"

namespace cron {

// Where the scheduler reads the time and waits for it; tests use ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Time Now() const = 0;
    // Counts the calls of Notify (and moves of a manual clock).
    virtual uint64_t Generation() const = 0;
    // Blocks until Now() >= t, the generation differs from `gen` (a Notify since the caller
    // read it) or a stop is requested, whichever comes first.
    virtual void WaitUntil(Time t, uint64_t gen, std::stop_token st) = 0;
    virtual void Notify() = 0;
};

class SystemClock : public Clock {
public:
    Time Now() const override;
    uint64_t Generation() const override;
    void WaitUntil(Time t, uint64_t gen, std::stop_token st) override;
    void Notify() override;

private:
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    uint64_t generation_ = 0;
};

// A clock that stands still until the test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(Time start) : now_(start) {}
    Time Now() const override;
    uint64_t Generation() const override;
    void WaitUntil(Time t, uint64_t gen, std::stop_token st) override;
    void Notify() override;
    void Set(Time t);

private:
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    Time now_;
    uint64_t generation_ = 0;
};

// One run of an entry: its name, the time it was due, and a flag set once the scheduler stops
// (a long run may end early on it; the database layer stops a statement of a context whose
// Cancel is this flag).
struct Run {
    std::string name;
    Time tick;
    std::shared_ptr<std::atomic<bool>> stopping;
};

using Job = std::function<void(const Run&)>;
using FaultHandler = std::function<void(const Run&, const std::string& what)>;

class Scheduler {
public:
    explicit Scheduler(std::shared_ptr<Clock> clock, int workers = 4);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // A repeating entry; throws ScheduleError when the schedule does not parse.
    void Add(std::string name, std::string_view expr, Job job);
    // A one-shot timer due at `at` (at once when that has passed).
    void Once(std::string name, Time at, Job job);
    void After(std::string name, std::chrono::seconds delay, Job job);

    void OnFault(FaultHandler h);
    Clock& GetClock() { return *clock_; }

    void Start();
    // Ends the loop, raises the runs' stop flag, lets the runs under way finish and drops the
    // queued ones. Idempotent.
    void Stop();

    // Blocks until every run due up to the clock's present time has been handed out and
    // every handed-out run has ended (tests drive a ManualClock with this).
    void Settle();

private:
    struct Entry {
        std::string name;
        std::optional<Schedule> schedule;  // none for a one-shot timer
        Time next;
        Job job;
    };

    void Loop(std::stop_token st);
    void Work(std::stop_token st);
    void Dispatch(const Entry& e, Time tick);

    std::shared_ptr<Clock> clock_;
    int workerCount_;
    std::mutex mu_;
    std::condition_variable_any cv_;  // runs queued, settled state changed
    std::list<Entry> entries_;
    std::deque<std::pair<Run, Job>> queue_;
    int active_ = 0;
    std::optional<Time> seen_;  // the clock time of the last pass over the entries
    FaultHandler onFault_;
    std::vector<std::jthread> workers_;
    std::jthread loop_;
    bool started_ = false;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace cron
