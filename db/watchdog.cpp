/*
 * Stops statements that outlive their deadline or are cancelled, by sending KILL QUERY over a
 * connection of its own. Add registers a statement and hands back a ticket, one background thread
 * scans the entries, and Remove takes the ticket back and tells whether a kill was attempted. They
 * share entries_ under mu_.
 */
#include <spdlog/spdlog.h>

#include "db/internal.h"

namespace db::detail {

Watchdog::~Watchdog() {
    {
        std::lock_guard lk(mu_);
        // Set under the lock, so Loop cannot miss it between testing stop_ and starting to wait.
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t Watchdog::Add(unsigned long threadId, std::chrono::steady_clock::time_point deadline,
                       std::shared_ptr<std::atomic<bool>> cancel) {
    std::lock_guard lk(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    uint64_t ticket = ++next_;
    entries_.emplace(ticket, Entry{threadId, deadline, std::move(cancel)});
    // The new entry may be due before the wake-up time Loop is sleeping towards.
    cv_.notify_all();
    return ticket;
}

bool Watchdog::Remove(uint64_t ticket) {
    // Taking the lock waits for a KILL being sent for this statement, so it can never reach the
    // connection's next statement.
    std::lock_guard lk(mu_);
    auto it = entries_.find(ticket);
    if (it == entries_.end()) return false;
    bool killed = it->second.killed;
    entries_.erase(it);
    return killed;
}

void Watchdog::Loop() {
    using clock = std::chrono::steady_clock;
    // A cancel flag has no wake-up of its own: it is looked at this often.
    constexpr auto kCancelPoll = std::chrono::milliseconds(20);
    std::unique_lock lk(mu_);
    while (!stop_) {
        auto now = clock::now();
        auto wake = now + std::chrono::hours(1);
        for (auto& [ticket, e] : entries_) {
            if (e.killed) continue;
            bool due = (e.deadline != clock::time_point{} && e.deadline <= now) || (e.cancel && e.cancel->load());
            if (due) {
                // Marked before sending, so a failed KILL is not retried and Remove still answers
                // true.
                e.killed = true;
                try {
                    if (!killer_) {
                        Config cfg = pool_.CurrentConfig();
                        cfg.name.clear();
                        killer_ = Conn::Open(cfg);
                    }
                    killer_->Simple("KILL QUERY " + std::to_string(e.threadId));
                } catch (const std::exception& ex) {
                    spdlog::warn("database group {}: cannot stop a statement past its deadline: {}", pool_.Group(),
                                 ex.what());
                    // Dropping the connection makes the next due entry open a fresh one.
                    killer_.reset();
                }
                continue;
            }
            if (e.deadline != clock::time_point{}) wake = std::min(wake, e.deadline);
            if (e.cancel) wake = std::min(wake, now + kCancelPoll);
        }
        // Waiting releases mu_, which lets Add and Remove in.
        cv_.wait_until(lk, wake);
    }
}

}  // namespace db::detail
