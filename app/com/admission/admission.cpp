/*
 * Counts callers through a gate: Enter either adds one to inside_ or parks the caller in waiting_,
 * and the Turn it returns gives the place back through Gate::Leave when destroyed. A leaving turn
 * passes its place straight to the front waiter, so inside_ stays the same and no newcomer slips
 * in between. All gate state is guarded by mu_.
 */
#include "app/com/admission/admission.h"

#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace admission {

Turn& Turn::operator=(Turn&& o) noexcept {
    if (this != &o) {
        // The place held so far goes back first; overwriting gate_ alone would leave it counted in
        // inside_.
        Leave();
        gate_ = o.gate_;
        o.gate_ = nullptr;
    }
    return *this;
}

void Turn::Leave() {
    if (gate_) gate_->Leave();
    gate_ = nullptr;
}

Turn Gate::Enter(int64_t limit, int64_t queued, std::chrono::milliseconds full) {
    std::unique_lock lk(mu_);
    limit_ = limit;
    auto admitNow = [&] { return limit < 1 || (inside_ < limit && waiting_.empty()); };
    if (admitNow()) {
        ++inside_;
        return Turn(this);
    }
    if (static_cast<int64_t>(waiting_.size()) >= queued) {
        if (queued < 1) throw xerror::SERVICE_BUSY;  // no list may wait
        auto until = std::chrono::steady_clock::now() + full;
        ++forRoom_;
        bool room = room_.wait_until(lk, until, [&] { return static_cast<int64_t>(waiting_.size()) < queued; });
        --forRoom_;
        if (!room) throw xerror::SERVICE_BUSY;
        if (admitNow()) {  // the queue emptied and a place is free meanwhile
            ++inside_;
            return Turn(this);
        }
    }
    // The Waiter lives on this thread's stack. Leave notifies it while holding mu_, so it cannot
    // be gone before notify_one is done.
    Waiter self;
    waiting_.push_back(&self);
    self.cv.wait(lk, [&] { return self.admitted; });
    return Turn(this);  // the leaving turn's place, handed over (inside_ counts it already)
}

void Gate::Leave() {
    std::lock_guard lk(mu_);
    // The place goes to the first waiter, unless the bound was lowered meanwhile.
    if (!waiting_.empty() && (limit_ < 1 || inside_ <= limit_)) {
        Waiter* next = waiting_.front();
        waiting_.pop_front();
        next->admitted = true;
        next->cv.notify_one();
        room_.notify_one();
        return;
    }
    // With the bound lowered to 2 and 4 inside, two leaves bring the count to 2 and the third
    // hands its place over.
    --inside_;
}

int64_t Gate::Inside() {
    std::lock_guard lk(mu_);
    return inside_;
}

int64_t Gate::Waiting() {
    std::lock_guard lk(mu_);
    return static_cast<int64_t>(waiting_.size());
}

int64_t Gate::WaitingForRoom() {
    std::lock_guard lk(mu_);
    return forRoom_;
}

Turn ListRead() {
    static Gate gate;
    return gate.Enter(cfgutil::GetInt("server.listReads", 4), cfgutil::GetInt("server.listReadsQueued", 32));
}

}  // namespace admission
