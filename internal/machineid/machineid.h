// Machine ids that no two live server processes share. A server process claims, at start, one
// machine id of each id layout (utility/snowflake: the 10-bit guest ids and the 16-bit checkout
// ids) as a lease in Redis: the key "machine_id_<layout>_<id>" set only if absent, with a time
// to live the process renews every few seconds. A taken id is passed over for the next free
// one; a configured `server.machineId` is the one id tried, and a process whose configured id
// is held by another live process does not start. A process that cannot renew its lease hands
// out no ids from shortly before the key could lapse (a coded UNABLE_GEN_ORDER_ID instead of a
// possible duplicate); once Redis answers again it renews, or claims again. A lease found gone
// (Redis lost its data, or it lapsed) is claimed again on its own id when that is free; when
// another process took that id meanwhile, the id claimed in its place hands out nothing for a
// lease period, by when any process still holding it from before the loss has stopped.
//
//   machineid::ClaimForProcess();   // the server's start-up; throws the operator's message
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/service/redisservice/redisservice.h"
#include "utility/snowflake/snowflake.h"

namespace machineid {

// The lease's time to live, the renewal interval, and how long before the key could lapse the
// holder stops handing out ids (covering a renewal on its way and clocks a little apart).
inline constexpr int64_t kLeaseSeconds = 15;
inline constexpr int64_t kRenewSeconds = 3;
inline constexpr int64_t kMarginSeconds = 3;

// A configured machine id that another live process holds.
class MachineIdHeld : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One layout's machine id held in Redis.
class Lease : public snowflake::MachineHold {
public:
    // Milliseconds of a steady clock; tests move their own.
    using SteadyMs = std::function<int64_t()>;

    // `layout` names the keys ("guest", "checkout"); ids run from 0 to maxId. With `fixed` that
    // id alone is claimed, else the first free one from `preferred` on (wrapping round).
    Lease(redisservice::RedisService redis, std::string layout, int64_t maxId, std::optional<int64_t> fixed,
          int64_t preferred, SteadyMs now = {});
    ~Lease() override = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Takes the id. Throws MachineIdHeld for a fixed id held by another, std::runtime_error when
    // every id is held, and Redis's failure as it comes.
    void Claim();
    // Extends the lease; one found lost (lapsed, or taken over) is claimed again as Claim would.
    // A Redis failure is logged (once until it passes). Answers whether ids may be handed out.
    bool Renew();
    // Frees the key (when still this lease's) and hands out no more ids.
    void Release();

    // The id held; throws xerror::UNABLE_GEN_ORDER_ID from kMarginSeconds before the key could
    // lapse without a renewal, and while an id claimed after a loss is held back.
    int64_t Current() const override;
    // The id last claimed (-1 before the first claim) and its key.
    int64_t Id() const { return id_.load(); }
    std::string Key() const { return KeyOf(id_.load()); }
    std::string KeyOf(int64_t id) const;

private:
    // Takes the first free id; false when none is (or the fixed one is held). After a loss the
    // id held before is tried first, and any other is held back for a lease period. Holds mu_.
    bool Take(bool afterLoss);
    // Takes `id` when its key is free, handing out ids from `holdMs` on.
    bool TakeId(int64_t id, int64_t holdMs);

    redisservice::RedisService redis_;
    std::string layout_;
    int64_t maxId_;
    std::optional<int64_t> fixed_;
    int64_t preferred_;
    SteadyMs now_;

    std::mutex mu_;  // Claim, Renew, Release
    std::string token_;
    bool failing_ = false;  // the last renewal failed (logged once)
    std::atomic<int64_t> id_{-1};
    std::atomic<int64_t> deadline_{0};  // steady ms until which ids may be handed out
    std::atomic<int64_t> notBefore_{0};  // steady ms from which they may
};

// Claims this process's two machine ids (`server.machineId` when set, for both layouts; else
// guest ids from 1000 and checkout ids from the low 16 bits of the host's private IPv4
// address on), installs them into snowflake::GuestMachineId() and CheckoutMachineId(), renews
// them every kRenewSeconds and frees them at exit (utility::RunExitHooks). Throws, with the
// message for the operator, when a configured id is held or Redis cannot be reached.
void ClaimForProcess();

}  // namespace machineid
