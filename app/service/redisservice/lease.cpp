#include "app/service/redisservice/lease.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "utility/logger.h"

namespace redisservice {

struct Lease::Renewal {
    using Clock = std::chrono::steady_clock;
    using Schedule = std::multimap<Clock::time_point, std::shared_ptr<Renewal>>;

    Renewal(RedisService r, std::string k, std::string t, int64_t s)
        : rs(std::move(r)), key(std::move(k)), token(std::move(t)), ttl(s),
          every(std::chrono::milliseconds(s * 1000 / 3)) {}

    const RedisService rs;
    const std::string key;
    const std::string token;
    const int64_t ttl;
    const Clock::duration every;
    std::atomic<bool> lapsed{false};
    // The renewer's own, under its mutex: the lease's place in the schedule while it waits
    // there, and whether the lease has ended.
    Schedule::iterator at{};
    bool scheduled = false;
    bool ended = false;
};

namespace {

// The process's one renewal thread: leases wait in the order of their next renewal; each is
// renewed a third of its ttl after its previous renewal ended, as a thread of its own would.
// The thread starts with the first lease of a process (a forked child starts its own) and ends
// with the process: it is never joined, so that no exit waits on a renewal under way.
class Renewer {
public:
    using Renewal = Lease::Renewal;

    void Add(const std::shared_ptr<Renewal>& r) {
        std::lock_guard lk(mu_);
        if (owner_ != ::getpid()) {
            // A forked child leaves the parent's leases to the parent.
            for (auto& [when, waiting] : schedule_) waiting->scheduled = false;
            schedule_.clear();
            std::thread([this] { Run(); }).detach();
            owner_ = ::getpid();
        }
        const auto when = Renewal::Clock::now() + r->every;
        const bool earliest = schedule_.empty() || when < schedule_.begin()->first;
        Place(r, when);
        if (earliest) cv_.notify_one();  // the thread waits for a later one, or for none
    }

    // Takes the lease out of the schedule; one under way is not waited for and goes no further.
    void Remove(Renewal& r) {
        std::lock_guard lk(mu_);
        r.ended = true;
        if (r.scheduled) {
            schedule_.erase(r.at);
            r.scheduled = false;
        }
    }

private:
    void Place(const std::shared_ptr<Renewal>& r, Renewal::Clock::time_point when) {
        r->at = schedule_.emplace(when, r);
        r->scheduled = true;
    }

    [[noreturn]] void Run() {
        std::unique_lock lk(mu_);
        for (;;) {
            if (schedule_.empty()) {
                cv_.wait(lk);
                continue;
            }
            auto next = schedule_.begin();
            // A copy: the entry may leave the schedule (its lease ending) while the thread waits.
            const Renewal::Clock::time_point due = next->first;
            if (Renewal::Clock::now() < due) {
                cv_.wait_until(lk, due);
                continue;
            }
            std::shared_ptr<Renewal> r = std::move(next->second);
            schedule_.erase(next);
            r->scheduled = false;
            lk.unlock();
            const bool ok = Renew(*r);
            lk.lock();
            if (!ok)
                r->lapsed = true;
            else if (!r->ended)
                Place(r, Renewal::Clock::now() + r->every);
        }
    }

    static bool Renew(const Renewal& r) {
        try {
            return r.rs.RenewLock(r.key, r.token, r.ttl);
        } catch (const std::exception& e) {
            utility::Error("renewal of the lock " + r.key + " failed: " + e.what());
            return false;
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    Renewal::Schedule schedule_;
    pid_t owner_ = 0;  // the process whose thread serves the schedule
};

// Never destroyed: its thread may still run while the process exits.
Renewer& TheRenewer() {
    static Renewer* renewer = new Renewer;
    return *renewer;
}

}  // namespace

Lease::Lease(RedisService rs, std::string_view key, int64_t ttl)
    : guard_(rs, key, ttl),
      renewal_(std::make_shared<Renewal>(std::move(rs), guard_.Key(), guard_.Token(), ttl)) {
    TheRenewer().Add(renewal_);
}

Lease::Lease(RedisService rs, std::string key, std::string token, int64_t ttl)
    : guard_(rs, std::move(key), std::move(token)),
      renewal_(std::make_shared<Renewal>(std::move(rs), guard_.Key(), guard_.Token(), ttl)) {
    TheRenewer().Add(renewal_);
}

Lease::~Lease() { TheRenewer().Remove(*renewal_); }

Args Lease::FreeCommand() const { return RedisService::FreeLockCommand(guard_.Key(), guard_.Token()); }

void Lease::Freed() {
    TheRenewer().Remove(*renewal_);
    guard_.Forget();
}

bool Lease::Held() { return !renewal_->lapsed; }

}  // namespace redisservice
