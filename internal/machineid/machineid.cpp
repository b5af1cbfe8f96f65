#include "internal/machineid/machineid.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "utility/cfgutil/cfgutil.h"
#include "utility/exithooks.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace machineid {
namespace {

int64_t SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int64_t kHandOutMs = (kLeaseSeconds - kMarginSeconds) * 1000;

}  // namespace

Lease::Lease(redisservice::RedisService redis, std::string layout, int64_t maxId, std::optional<int64_t> fixed,
             int64_t preferred, SteadyMs now)
    : redis_(std::move(redis)),
      layout_(std::move(layout)),
      maxId_(maxId),
      fixed_(fixed),
      preferred_(preferred),
      now_(now ? std::move(now) : SteadyNowMs) {}

std::string Lease::KeyOf(int64_t id) const { return "machine_id_" + layout_ + "_" + std::to_string(id); }

bool Lease::TakeId(int64_t id, int64_t holdMs) {
    const int64_t sent = now_();
    try {
        token_ = redis_.TryLock(KeyOf(id), kLeaseSeconds);
    } catch (const xerror::Error& e) {
        if (e == xerror::LOCK_IN_USE) return false;
        throw;
    }
    // The hold first, then the id, then the deadline: a reader that sees the new id sees its
    // hold, and one that sees the new deadline sees the new id.
    notBefore_.store(sent + holdMs);
    id_.store(id);
    deadline_.store(sent + kHandOutMs);
    return true;
}

bool Lease::Take(bool afterLoss) {
    const int64_t own = id_.load();
    // A lease lost with Redis's data is claimed again on its own id when that is still free:
    // nobody else can be using it, and this process goes on at once.
    if (afterLoss && own >= 0) {
        if (TakeId(own, 0)) return true;
        deadline_.store(0);  // another process has it now
    }
    // Any other id may still be in the hands of a process that has not yet seen its own lease
    // gone (one that lost it with Redis's data): after a loss, a new id is used only once every
    // earlier holder has stopped, which is at the latest a lease period after the loss.
    const int64_t holdMs = afterLoss ? kLeaseSeconds * 1000 : 0;
    const int64_t count = fixed_ ? 1 : maxId_ + 1;
    const int64_t first = fixed_ ? *fixed_ : preferred_;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t id = (first + i) % (maxId_ + 1);
        if (afterLoss && id == own) continue;
        if (TakeId(id, holdMs)) return true;
    }
    return false;
}

void Lease::Claim() {
    std::lock_guard lock(mu_);
    if (Take(false)) return;
    if (fixed_)
        throw MachineIdHeld("server.machineId " + std::to_string(*fixed_) +
                            " is held by another live process (Redis key \"" + KeyOf(*fixed_) +
                            "\"): give every process its own, or leave the setting out to take a free one");
    throw std::runtime_error("no free machine id for " + layout_ + " ids: all " + std::to_string(maxId_ + 1) +
                             " are held");
}

bool Lease::Renew() {
    std::lock_guard lock(mu_);
    if (token_.empty()) return false;
    const int64_t sent = now_();
    bool lost = false;  // the key is no longer this lease's
    try {
        if (redis_.RenewLock(Key(), token_, kLeaseSeconds)) {
            deadline_.store(sent + kHandOutMs);
            if (failing_) utility::Info("machine id lease " + Key() + " renewed again");
            failing_ = false;
            return true;
        }
        // Lapsed, taken over, or gone with Redis's data: claimed again (on this id when free).
        lost = true;
        const std::string was = Key();
        if (Take(true)) {
            utility::Error("machine id lease " + was + " was lost; now holding " + Key() +
                           (Key() == was ? std::string()
                                          : " (its ids from " + std::to_string(kLeaseSeconds) + " s on)"));
            failing_ = false;
            return true;
        }
        deadline_.store(0);
        if (!failing_) utility::Error("machine id lease " + was + " was lost and no id can be claimed: no ids");
    } catch (const std::exception& e) {
        if (lost) deadline_.store(0);  // not claimed again: the id may be another's by now
        if (!failing_) utility::Error("machine id lease " + Key() + " not renewed: " + e.what());
    }
    failing_ = true;
    return now_() < deadline_.load();
}

void Lease::Release() {
    std::lock_guard lock(mu_);
    deadline_.store(0);
    if (token_.empty()) return;
    try {
        redis_.FreeLock(Key(), token_);
    } catch (const std::exception& e) {
        utility::Error("machine id lease " + Key() + " not freed (it lapses by itself): " + e.what());
    }
    token_.clear();
}

int64_t Lease::Current() const {
    const int64_t now = now_();
    if (now >= deadline_.load() || now < notBefore_.load()) throw xerror::UNABLE_GEN_ORDER_ID;
    return id_.load();
}

void ClaimForProcess() {
    std::optional<int64_t> fixed;
    if (!cfgutil::Get("server.machineId").empty()) fixed = snowflake::MachineId();
    redisservice::RedisService redis = redisservice::NewRedisService();
    auto guest = std::make_shared<Lease>(redis, "guest", snowflake::kGuestLayout.MaxMachineId(), fixed,
                                         fixed.value_or(snowflake::kDefaultMachineId));
    auto checkout = std::make_shared<Lease>(redis, "checkout", snowflake::kCheckoutLayout.MaxMachineId(), fixed,
                                            fixed ? *fixed : snowflake::HostMachineId());
    guest->Claim();
    try {
        checkout->Claim();
    } catch (...) {
        guest->Release();
        throw;
    }
    snowflake::GuestMachineId()->Install(guest);
    snowflake::CheckoutMachineId()->Install(checkout);
    utility::Info("machine ids: guest " + std::to_string(guest->Id()) + ", checkout " +
                  std::to_string(checkout->Id()));

    auto renewer = std::make_shared<std::jthread>([guest, checkout](std::stop_token st) {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        while (!cv.wait_for(lock, st, std::chrono::seconds(kRenewSeconds), [] { return false; }) &&
               !st.stop_requested()) {
            guest->Renew();
            checkout->Renew();
        }
    });
    utility::OnExit([renewer, guest, checkout] {
        renewer->request_stop();
        if (renewer->joinable()) renewer->join();
        guest->Release();
        checkout->Release();
    });
}

}  // namespace machineid
