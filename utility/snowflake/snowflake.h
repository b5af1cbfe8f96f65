// Time-ordered 64-bit ids: 41 bits of milliseconds since an epoch, 10 bits of worker id and 12
// bits of sequence. One generator hands out ids under a lock, so concurrent callers never share
// one; a clock that steps back, or more than 4096 ids in a millisecond, borrow the next
// millisecond instead of waiting or repeating.
//
//   int64_t id = snowflake::Process().NextId();   // worker id from `server.machineId`
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace snowflake {

inline constexpr int64_t kMaxWorkerId = 1023;
// The worker id when `server.machineId` is absent.
inline constexpr int64_t kDefaultMachineId = 1000;
// 2022-01-01 00:00:00 UTC in Unix milliseconds.
inline constexpr int64_t kEpoch2022Ms = 1640995200000;

class Generator {
public:
    // Throws std::invalid_argument for a worker id outside 0..1023. `nowMs` (Unix milliseconds)
    // defaults to the system clock.
    explicit Generator(int64_t workerId, int64_t epochMs = kEpoch2022Ms, std::function<int64_t()> nowMs = {});
    int64_t NextId();
    int64_t WorkerId() const { return workerId_; }

private:
    std::mutex mu_;
    int64_t workerId_;
    int64_t epochMs_;
    std::function<int64_t()> nowMs_;
    int64_t lastMs_ = -1;
    int64_t sequence_ = 0;
};

// The worker id of this host: `server.machineId` (0..1023, default 1000). Throws
// std::runtime_error naming the setting for a value outside the range.
int64_t MachineId();
// The process's one generator, made on first use with MachineId().
Generator& Process();

}  // namespace snowflake
