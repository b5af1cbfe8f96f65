// The current time in UTC, from one now-source that tests can replace.
//
//   timeutil::ManualClock clock(utility::DateTime::FromUnix(1'700'000'000));  // now-source
//   ...; clock.Advance(31);                        // NowUTC() moves on 31 s
//   timeutil::Sleep(3);                            // no wait: NowUTC() moves on 3 s
//   // the system clock and real sleeps are back when `clock` goes out of scope
//
// Code that compares stored times with "now" (ages, expiries) reads NowUTC, never the system
// clock directly, and waits through Sleep, so that its tests can move time on instead of
// sleeping. The scheduler of internal/cron keeps a clock of its own for its ticks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "utility/datetime.h"

namespace timeutil {

// The current instant in UTC, whole seconds (the precision rows store), from the now-source.
utility::DateTime NowUTC();

// A source of "now". An empty one stands for the system clock.
using NowSource = std::function<utility::DateTime()>;

// Replaces the now-source of the process (empty: the system clock) and answers the one it
// replaced.
NowSource SetNowSource(NowSource source);

// Waits `seconds` (nothing for 0 or less) on the current clock: the system clock sleeps, a
// manual clock moves on by that much at once.
void Sleep(int64_t seconds);

// How Sleep waits. An empty one stands for the system clock's sleep.
using Sleeper = std::function<void(int64_t seconds)>;

// Replaces how Sleep waits (empty: a real sleep) and answers the one it replaced.
Sleeper SetSleeper(Sleeper sleeper);

// A clock that moves only when told to. While it lives it is the process's now-source and
// Sleep advances it; its end puts back the source and the sleep that were there before it.
class ManualClock {
public:
    explicit ManualClock(utility::DateTime start);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Set(utility::DateTime t) { now_.store(t.unix); }
    void Advance(int64_t seconds) { now_.fetch_add(seconds); }
    utility::DateTime Now() const { return utility::DateTime::FromUnix(now_.load()); }

private:
    std::atomic<int64_t> now_;
    NowSource previous_;
    Sleeper previousSleeper_;
};

}  // namespace timeutil
