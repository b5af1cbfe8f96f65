/*
 * Runs named jobs at their due times with one timing thread and a pool of workers. Loop queues a
 * run for each due entry and sleeps on the clock until the nearest due time; the workers take runs
 * from the queue and call the jobs outside the lock. The entries and the queue are guarded by mu_.
 * Adding an entry raises the clock's generation, which cuts Loop's sleep short so that the new due
 * time counts.
 */
#include "internal/cron/scheduler.h"

#include <exception>
#include <thread>

#include "utility/logger.h"

namespace cron {

// ---- clocks ------------------------------------------------------------------------------

Time SystemClock::Now() const {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

uint64_t SystemClock::Generation() const {
    std::lock_guard lk(mu_);
    return generation_;
}

void SystemClock::WaitUntil(Time t, uint64_t gen, std::stop_token st) {
    std::unique_lock lk(mu_);
    // Far-away times (nothing scheduled) are waited for a day at a time: no overflow.
    Time cap = Now() + std::chrono::hours(24);
    // Returning early at the cap does no harm: Loop reads the time again and goes back to waiting.
    auto until = std::chrono::system_clock::time_point(t < cap ? t : cap);
    cv_.wait_until(lk, st, until, [&] { return generation_ != gen; });
}

void SystemClock::Notify() {
    {
        // Changed under the lock, so that a waiter between testing its condition and falling
        // asleep cannot miss it.
        std::lock_guard lk(mu_);
        ++generation_;
    }
    cv_.notify_all();
}

Time ManualClock::Now() const {
    std::lock_guard lk(mu_);
    return now_;
}

uint64_t ManualClock::Generation() const {
    std::lock_guard lk(mu_);
    return generation_;
}

void ManualClock::WaitUntil(Time t, uint64_t gen, std::stop_token st) {
    std::unique_lock lk(mu_);
    // Reads now_ directly because Now() would lock mu_ again, which a std::mutex does not allow.
    cv_.wait(lk, st, [&] { return now_ >= t || generation_ != gen; });
}

void ManualClock::Notify() {
    {
        std::lock_guard lk(mu_);
        ++generation_;
    }
    cv_.notify_all();
}

void ManualClock::Set(Time t) {
    {
        std::lock_guard lk(mu_);
        now_ = t;
        ++generation_;
    }
    cv_.notify_all();
}

// ---- scheduler ---------------------------------------------------------------------------

Scheduler::Scheduler(std::shared_ptr<Clock> clock, int workers)
    : clock_(std::move(clock)), workerCount_(workers < 1 ? 1 : workers) {
    onFault_ = [](const Run& r, const std::string& what) {
        utility::Error("scheduled job " + r.name + " failed: " + what);
    };
}

Scheduler::~Scheduler() { Stop(); }

void Scheduler::Add(std::string name, std::string_view expr, Job job) {
    Schedule s = Schedule::Parse(expr);
    // Found before the entry is stored, so a throw leaves the entries as they were. A schedule for
    // 30 February gets no time and is refused.
    auto next = s.Next(clock_->Now());
    if (!next) throw ScheduleError("the schedule \"" + std::string(expr) + "\" never fires");
    {
        std::lock_guard lk(mu_);
        entries_.push_back(Entry{std::move(name), s, *next, std::move(job)});
    }
    clock_->Notify();
}

void Scheduler::Once(std::string name, Time at, Job job) {
    {
        std::lock_guard lk(mu_);
        entries_.push_back(Entry{std::move(name), std::nullopt, at, std::move(job)});
    }
    clock_->Notify();
}

void Scheduler::After(std::string name, std::chrono::seconds delay, Job job) {
    Once(std::move(name), clock_->Now() + delay, std::move(job));
}

void Scheduler::OnFault(FaultHandler h) {
    std::lock_guard lk(mu_);
    onFault_ = std::move(h);
}

void Scheduler::Start() {
    std::lock_guard lk(mu_);
    if (started_) return;
    started_ = true;
    for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this](std::stop_token st) { Work(st); });
    loop_ = std::jthread([this](std::stop_token st) { Loop(st); });
}

void Scheduler::Stop() {
    // Raised before the joins below, so that a long job watching the flag can end early instead of
    // holding them up.
    stopping_->store(true);
    loop_.request_stop();
    for (auto& w : workers_) w.request_stop();
    cv_.notify_all();
    // A job that ends the process stops the scheduler from its own worker: that worker is
    // not waited for (it is the caller).
    auto self = std::this_thread::get_id();
    if (loop_.joinable() && loop_.get_id() != self) loop_.join();
    for (auto& w : workers_)
        if (w.joinable() && w.get_id() != self) w.join();
    std::lock_guard lk(mu_);
    queue_.clear();
}

void Scheduler::Dispatch(const Entry& e, Time tick) {
    // The caller holds mu_. The job is copied, since Loop erases a one-shot entry while its run
    // may still be queued.
    queue_.emplace_back(Run{e.name, tick, stopping_}, e.job);
    cv_.notify_all();
}

void Scheduler::Loop(std::stop_token st) {
    while (!st.stop_requested()) {
        // Read before the time: a Notify or a clock move after this point ends the wait below
        // at once, and one before it is seen by Now().
        uint64_t gen = clock_->Generation();
        Time now = clock_->Now();
        std::optional<Time> earliest;
        {
            std::lock_guard lk(mu_);
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->next <= now) {
                    // The run carries the time it was due. An entry for each tenth second, due at
                    // 12:00:10 but seen at 12:00:35, runs once with tick 12:00:10 and is next due
                    // at 12:00:40.
                    Dispatch(*it, it->next);
                    // Ticks missed while the process was busy run once, not one by one.
                    auto next = it->schedule ? it->schedule->Next(now) : std::nullopt;
                    if (!next) {
                        it = entries_.erase(it);  // a one-shot timer, or a schedule that ended
                        continue;
                    }
                    it->next = *next;
                }
                if (!earliest || it->next < *earliest) earliest = it->next;
                ++it;
            }
            // Set in the locked section that queued the runs, so Settle cannot see this time
            // before them.
            seen_ = now;
        }
        cv_.notify_all();
        // With nothing to wait for, wait for a new entry (or a moved clock).
        clock_->WaitUntil(earliest.value_or(Time::max()), gen, st);
    }
}

void Scheduler::Work(std::stop_token st) {
    for (;;) {
        std::pair<Run, Job> item;
        FaultHandler onFault;
        {
            std::unique_lock lk(mu_);
            if (!cv_.wait(lk, st, [&] { return !queue_.empty(); })) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            // Counted before the lock is released, or Settle could find the queue empty and
            // nothing active while this run is about to start.
            ++active_;
            onFault = onFault_;
        }
        // An exception leaving the thread's function would end the whole process.
        try {
            item.second(item.first);
        } catch (const std::exception& e) {
            onFault(item.first, e.what());
        } catch (...) {
            onFault(item.first, "unknown exception");
        }
        {
            std::lock_guard lk(mu_);
            --active_;
        }
        cv_.notify_all();
    }
}

// Needs a started scheduler, as Loop is what sets seen_. A job must not call it: its own run
// counts as active, so the wait would not end.
void Scheduler::Settle() {
    clock_->Notify();
    Time now = clock_->Now();
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return seen_ && *seen_ >= now && queue_.empty() && active_ == 0; });
}

}  // namespace cron
