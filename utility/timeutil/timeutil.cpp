#include "utility/timeutil/timeutil.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace timeutil {
namespace {

std::mutex gMu;
std::shared_ptr<const NowSource> gSource;  // null: the system clock
std::shared_ptr<const Sleeper> gSleeper;   // null: a real sleep

// The function in `slot` as it stands now (null: none set).
template <class F>
std::shared_ptr<const F> Current(const std::shared_ptr<const F>& slot) {
    std::lock_guard lk(gMu);
    return slot;
}

// Puts `next` (empty: none) into `slot` and answers the function it replaced.
template <class F>
F Replace(std::shared_ptr<const F>& slot, F next) {
    std::shared_ptr<const F> fresh = next ? std::make_shared<const F>(std::move(next)) : nullptr;
    std::lock_guard lk(gMu);
    std::shared_ptr<const F> old = std::exchange(slot, std::move(fresh));
    return old ? *old : F{};
}

}  // namespace

utility::DateTime NowUTC() {
    auto source = Current(gSource);
    return source ? (*source)() : utility::DateTime::Now();
}

NowSource SetNowSource(NowSource source) { return Replace(gSource, std::move(source)); }

void Sleep(int64_t seconds) {
    if (seconds <= 0) return;
    if (auto sleeper = Current(gSleeper))
        (*sleeper)(seconds);
    else
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

Sleeper SetSleeper(Sleeper sleeper) { return Replace(gSleeper, std::move(sleeper)); }

ManualClock::ManualClock(utility::DateTime start) : now_(start.unix) {
    previous_ = SetNowSource([this] { return Now(); });
    previousSleeper_ = SetSleeper([this](int64_t seconds) { Advance(seconds); });
}

ManualClock::~ManualClock() {
    SetSleeper(std::move(previousSleeper_));
    SetNowSource(std::move(previous_));
}

}  // namespace timeutil
