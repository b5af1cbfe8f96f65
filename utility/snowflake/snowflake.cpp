#include "utility/snowflake/snowflake.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include "utility/cfgutil/cfgutil.h"

namespace snowflake {
namespace {

constexpr int kSequenceBits = 12;
constexpr int kWorkerBits = 10;
constexpr int64_t kMaxSequence = (int64_t{1} << kSequenceBits) - 1;

int64_t SystemMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Generator::Generator(int64_t workerId, int64_t epochMs, std::function<int64_t()> nowMs)
    : workerId_(workerId), epochMs_(epochMs), nowMs_(nowMs ? std::move(nowMs) : SystemMs) {
    if (workerId < 0 || workerId > kMaxWorkerId)
        throw std::invalid_argument("worker id must lie between 0 and 1023: " + std::to_string(workerId));
}

int64_t Generator::NextId() {
    std::lock_guard lock(mu_);
    int64_t now = nowMs_() - epochMs_;
    if (now < 0) now = 0;
    if (now <= lastMs_) {
        now = lastMs_;
        if (++sequence_ > kMaxSequence) {
            ++now;
            sequence_ = 0;
        }
    } else {
        sequence_ = 0;
    }
    lastMs_ = now;
    return (now << (kWorkerBits + kSequenceBits)) | (workerId_ << kSequenceBits) | sequence_;
}

int64_t MachineId() {
    int64_t id = cfgutil::GetInt("server.machineId", kDefaultMachineId);
    if (id < 0 || id > kMaxWorkerId)
        throw std::runtime_error("server.machineId must lie between 0 and 1023, got " + std::to_string(id));
    return id;
}

Generator& Process() {
    static Generator generator(MachineId());
    return generator;
}

}  // namespace snowflake
