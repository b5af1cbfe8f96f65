#include "utility/timeutil/timeutil.h"

#include <memory>
#include <mutex>
#include <utility>

namespace timeutil {
namespace {

std::mutex gMu;
std::shared_ptr<const NowSource> gSource;  // null: the system clock

}  // namespace

utility::DateTime NowUTC() {
    std::shared_ptr<const NowSource> source;
    {
        std::lock_guard lk(gMu);
        source = gSource;
    }
    return source ? (*source)() : utility::DateTime::Now();
}

NowSource SetNowSource(NowSource source) {
    std::shared_ptr<const NowSource> next =
        source ? std::make_shared<const NowSource>(std::move(source)) : nullptr;
    std::lock_guard lk(gMu);
    std::shared_ptr<const NowSource> old = std::exchange(gSource, std::move(next));
    return old ? *old : NowSource{};
}

ManualClock::ManualClock(utility::DateTime start) : now_(start.unix) {
    previous_ = SetNowSource([this] { return Now(); });
}

ManualClock::~ManualClock() { SetNowSource(std::move(previous_)); }

}  // namespace timeutil
