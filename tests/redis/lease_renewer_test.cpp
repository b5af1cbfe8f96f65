#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/service/redisservice/lease.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "tests/support/env.h"

namespace lease_renewer_test {

using redisservice::Key;

// The threads of this process as the kernel counts them.
int Threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

class LeaseRenewer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = testsupport::UniqueName("lr_") + ":";
        testsupport::WriteTestConfig("", prefix_);
    }
    static void TearDownTestSuite() {
        auto pool = redisservice::DefaultPool();
        redisservice::Reply keys = pool->Command("KEYS", prefix_ + "*");
        for (const auto& k : keys.elements) pool->Command("DEL", k.str);
    }
    static inline std::string prefix_;
};

// Many leases at once share the process's one renewal thread, and every one of them is renewed:
// each lock, cut short by hand, gets its full time to live back and stays its lease's.
TEST_F(LeaseRenewer, ManyLeasesAreEachRenewedWithoutAThreadEach) {
    auto rs = redisservice::NewRedisService();
    auto pool = redisservice::DefaultPool();
    constexpr int kLeases = 40;
    std::vector<std::string> keys;
    for (int i = 0; i < kLeases; ++i) keys.push_back(testsupport::UniqueName("many_" + std::to_string(i) + "_"));
    // The renewal thread exists once a lease has lived.
    { redisservice::Lease first(rs, keys.front() + "_first", 3); }
    const int before = Threads();
    {
        std::vector<std::unique_ptr<redisservice::Lease>> leases;
        for (const auto& k : keys) leases.push_back(std::make_unique<redisservice::Lease>(rs, k, 3));
        EXPECT_LE(Threads(), before);  // none more (one that ended earlier may have gone)
        // Cut short (still longer than a renewal's period of 1 s): the renewer gives each its
        // 3 s back.
        for (const auto& k : keys) pool->Command("PEXPIRE", Key{k}, 2200);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const auto& k : keys) {
            while (pool->Command("PTTL", Key{k}).integer <= 2200 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_GT(pool->Command("PTTL", Key{k}).integer, 2200) << k;
        }
        for (const auto& l : leases) EXPECT_TRUE(l->Held());
    }
    for (const auto& k : keys) EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0) << k;  // freed at their end
}

}  // namespace lease_renewer_test
