// Time-ordered 64-bit ids: from the top, the ticks since an epoch, the machine id and a sequence
// within the tick. The widths and the tick length are a Layout; two layouts are in use:
//
//   kGuestLayout     1 ms ticks, 41 bits of time, 10 bits of machine id (first choice
//                    `server.machineId`, default 1000), 12 bits of sequence: guest member ids.
//   kCheckoutLayout  10 ms ticks, 39 bits of time (about 174 years from the epoch), 16 bits of
//                    machine id (first choice the low 16 bits of the host's private IPv4
//                    address, see HostMachineId), 8 bits of sequence (256 ids per tick): order,
//                    prepay, serial and after-sale ids, each generator with its own epoch.
//
// One generator hands out ids under a lock, so concurrent callers never share one. When a
// tick's sequence is used up the generator waits for the next tick; a clock that steps back
// keeps the last tick used (and borrows the next one when its sequence runs out), so no id
// repeats. Ids are unique per machine id: processes on one database must hold different ones.
// A generator takes its machine id either fixed or from a MachineHold, asked for every id: the
// server process holds its machine ids as leases in Redis (internal/machineid) and installs
// them into the process's machine ids (GuestMachineId, CheckoutMachineId), whose generators
// then hand out no id once a lease has lapsed.
//
//   int64_t id = snowflake::Process().NextId();   // guest ids
//   snowflake::Generator orders(snowflake::kCheckoutLayout, snowflake::CheckoutMachineId(),
//                               snowflake::kEpoch2022Ms);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace snowflake {

struct Layout {
    int64_t tickMs;    // length of one tick in milliseconds
    int machineBits;   // width of the machine id
    int sequenceBits;  // width of the sequence within a tick
    // The time takes the remaining 63 - machineBits - sequenceBits bits.
    constexpr int TimeBits() const { return 63 - machineBits - sequenceBits; }
    constexpr int64_t MaxMachineId() const { return (int64_t{1} << machineBits) - 1; }
    constexpr int64_t MaxSequence() const { return (int64_t{1} << sequenceBits) - 1; }
};

inline constexpr Layout kGuestLayout{1, 10, 12};
inline constexpr Layout kCheckoutLayout{10, 16, 8};

inline constexpr int64_t kMaxWorkerId = kGuestLayout.MaxMachineId();
// The worker id when `server.machineId` is absent.
inline constexpr int64_t kDefaultMachineId = 1000;
// 2022-01-01 00:00:00 UTC in Unix milliseconds.
inline constexpr int64_t kEpoch2022Ms = 1640995200000;
// 1970-01-01 00:00:00 UTC.
inline constexpr int64_t kEpoch1970Ms = 0;

// Where a generator takes its machine id for each id it hands out.
class MachineHold {
public:
    virtual ~MachineHold() = default;
    // The machine id held now. Throws once the hold has lapsed: the generator then hands out no
    // id (the exception reaches its caller).
    virtual int64_t Current() const = 0;
};

// A process-wide machine id of one layout: a fixed id until a hold is installed, then the
// hold's (for every later id of the generators built on it).
class ProcessMachineId : public MachineHold {
public:
    explicit ProcessMachineId(int64_t fixed) : fixed_(fixed) {}
    int64_t Current() const override;
    void Install(std::shared_ptr<const MachineHold> hold) { hold_.store(std::move(hold)); }

private:
    int64_t fixed_;
    std::atomic<std::shared_ptr<const MachineHold>> hold_;
};

class Generator {
public:
    // Throws std::invalid_argument for a machine id that does not fit the layout. `nowMs` (Unix
    // milliseconds) defaults to the system clock.
    Generator(Layout layout, int64_t machineId, int64_t epochMs, std::function<int64_t()> nowMs = {});
    // The machine id of every id from `hold` (asked after the id's time is read, so an id is
    // handed out only while the hold stood at that time); an id outside the layout's range
    // throws std::invalid_argument.
    Generator(Layout layout, std::shared_ptr<const MachineHold> hold, int64_t epochMs,
              std::function<int64_t()> nowMs = {});
    int64_t NextId();
    // NextId in decimal.
    std::string NextText();
    const Layout& GetLayout() const { return layout_; }

private:
    std::mutex mu_;
    Layout layout_;
    int64_t machineId_;
    std::shared_ptr<const MachineHold> hold_;
    int64_t epochMs_;
    std::function<int64_t()> nowMs_;
    int64_t lastTick_ = -1;
    int64_t sequence_ = 0;

    int64_t NowTick() const;
};

// The worker id of this host: `server.machineId` (0..1023, default 1000). Throws
// std::runtime_error naming the setting for a value outside the range.
int64_t MachineId();
// The process's machine ids, made on first use: guest ids fixed at MachineId(), checkout ids
// at HostMachineId() (either throws as those do), until the start-up installs held ones.
const std::shared_ptr<ProcessMachineId>& GuestMachineId();
const std::shared_ptr<ProcessMachineId>& CheckoutMachineId();
// The process's one guest-id generator (kGuestLayout, epoch 2022, GuestMachineId()), made on
// first use.
Generator& Process();

// The low 16 bits of the first private IPv4 address (10/8, 172.16/12, 192.168/16) of the list,
// addresses in host byte order; none when no address is private.
std::optional<int64_t> PrivateAddressMachineId(const std::vector<uint32_t>& addresses);
// The IPv4 addresses of this host's interfaces that are up (host byte order), loopback left out.
std::vector<uint32_t> HostIPv4Addresses();
// The first choice of machine id for kCheckoutLayout: from the host's private IPv4 address,
// else (a host without one) `server.machineId` as MachineId() reads it.
int64_t HostMachineId();

}  // namespace snowflake
