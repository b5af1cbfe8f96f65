/*
 * Packs a tick count, a machine id and a sequence into one 64-bit integer, and works out which
 * machine id this process starts with. NextId runs under the generator's mutex because the last
 * tick and the sequence must change together. The machine id is either fixed or asked from a hold
 * for each id. The process-wide ids start from the configuration or the host's private address,
 * and a hold installed later reaches generators already built on them.
 */
#include "utility/snowflake/snowflake.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "utility/cfgutil/cfgutil.h"

namespace snowflake {
namespace {

int64_t SystemMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool IsPrivate(uint32_t a) {
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

void CheckMachineId(const Layout& layout, int64_t machineId) {
    if (machineId < 0 || machineId > layout.MaxMachineId())
        throw std::invalid_argument("machine id must lie between 0 and " +
                                    std::to_string(layout.MaxMachineId()) + ": " + std::to_string(machineId));
}

}  // namespace

int64_t ProcessMachineId::Current() const {
    // The local copy keeps the hold alive through the call even if Install replaces it meanwhile.
    std::shared_ptr<const MachineHold> hold = hold_.load();
    return hold ? hold->Current() : fixed_;
}

Generator::Generator(Layout layout, int64_t machineId, int64_t epochMs, std::function<int64_t()> nowMs)
    : layout_(layout), machineId_(machineId), epochMs_(epochMs), nowMs_(nowMs ? std::move(nowMs) : SystemMs) {
    if (layout.tickMs < 1 || layout.machineBits < 0 || layout.sequenceBits < 0 || layout.TimeBits() < 1)
        throw std::invalid_argument("snowflake layout widths do not fit 63 bits");
    CheckMachineId(layout, machineId);
}

// The 0 merely satisfies the delegated range check; NextId checks the hold's own id each time,
// since it may change.
Generator::Generator(Layout layout, std::shared_ptr<const MachineHold> hold, int64_t epochMs,
                     std::function<int64_t()> nowMs)
    : Generator(layout, 0, epochMs, std::move(nowMs)) {
    if (!hold) throw std::invalid_argument("snowflake generator without a machine id");
    hold_ = std::move(hold);
}

int64_t Generator::NowTick() const {
    // A time before the epoch counts as tick 0, which keeps negative values out of the shifts in
    // NextId.
    int64_t ms = nowMs_() - epochMs_;
    return ms < 0 ? 0 : ms / layout_.tickMs;
}

int64_t Generator::NextId() {
    std::lock_guard lock(mu_);
    int64_t tick = NowTick();
    if (tick > lastTick_) {
        sequence_ = 0;
    } else if (++sequence_ > layout_.MaxSequence()) {
        // Restarting at 0 is possible because both branches below move to a tick later than
        // lastTick_.
        sequence_ = 0;
        if (tick < lastTick_) {
            // The clock stands behind the last tick used: borrow the next one rather than wait
            // for the clock to catch up.
            tick = lastTick_ + 1;
        } else {
            // The tick is used up: wait for the next.
            while ((tick = NowTick()) <= lastTick_) {
                // With 10 ms ticks, lastTick_ 7 and ms 73, this sleeps 80 - 73 = 7 ms.
                int64_t ms = nowMs_() - epochMs_;
                int64_t left = (lastTick_ + 1) * layout_.tickMs - ms;
                std::this_thread::sleep_for(std::chrono::microseconds(left > 0 ? left * 1000 : 100));
            }
        }
    } else {
        // Also reached when the clock reads earlier than before, so ids keep rising.
        tick = lastTick_;
    }
    lastTick_ = tick;
    if (tick >> layout_.TimeBits()) throw std::runtime_error("snowflake time bits exhausted");
    int64_t machineId = machineId_;
    // If this throws, the sequence has already advanced: that number is skipped, not reused.
    if (hold_) {
        machineId = hold_->Current();
        CheckMachineId(layout_, machineId);
    }
    // In the guest layout tick 1, machine 1000 and sequence 0 give 4194304 + 4096000 = 8290304.
    return (tick << (layout_.machineBits + layout_.sequenceBits)) | (machineId << layout_.sequenceBits) |
           sequence_;
}

std::string Generator::NextText() { return std::to_string(NextId()); }

int64_t MachineId() {
    int64_t id = cfgutil::GetInt("server.machineId", kDefaultMachineId);
    if (id < 0 || id > kMaxWorkerId)
        throw std::runtime_error("server.machineId must lie between 0 and 1023, got " + std::to_string(id));
    return id;
}

const std::shared_ptr<ProcessMachineId>& GuestMachineId() {
    // If MachineId throws, the static stays unset and the next call tries again.
    static const std::shared_ptr<ProcessMachineId> id = std::make_shared<ProcessMachineId>(MachineId());
    return id;
}

const std::shared_ptr<ProcessMachineId>& CheckoutMachineId() {
    static const std::shared_ptr<ProcessMachineId> id = std::make_shared<ProcessMachineId>(HostMachineId());
    return id;
}

Generator& Process() {
    static Generator generator(kGuestLayout, GuestMachineId(), kEpoch2022Ms);
    return generator;
}

std::optional<int64_t> PrivateAddressMachineId(const std::vector<uint32_t>& addresses) {
    for (uint32_t a : addresses)
        if (IsPrivate(a)) return static_cast<int64_t>(a & 0xFFFFu);
    return std::nullopt;
}

std::vector<uint32_t> HostIPv4Addresses() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    // A failed query looks like a host without addresses, so HostMachineId falls back to the
    // setting.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return out;
}

int64_t HostMachineId() {
    if (auto id = PrivateAddressMachineId(HostIPv4Addresses())) return *id;
    return MachineId();
}

}  // namespace snowflake
