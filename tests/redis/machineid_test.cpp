// Machine-id leases in Redis: taken ids passed over, a configured one refused while held, ids
// stopped when the lease cannot be renewed and resumed when it can, a lost lease claimed again.
// On a Redis server of the test's own (it is stopped and started again), with a manual clock.
#include "internal/machineid/machineid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "tests/support/private_redis.h"
#include "utility/snowflake/snowflake.h"
#include "xerror/xerror.h"

namespace redis_machineid_test {
namespace {

using machineid::Lease;

class MachineIdLease : public ::testing::Test {
protected:
    void SetUp() override {
        redisservice::Options o;
        o.port = redis_.Port();
        o.poolSize = 2;
        o.connectTimeoutMs = 500;
        o.commandTimeoutMs = 500;
        pool_ = std::make_shared<redisservice::Pool>(o);
    }
    std::shared_ptr<Lease> NewLease(std::optional<int64_t> fixed, int64_t preferred, int64_t maxId = 1023) {
        return std::make_shared<Lease>(redisservice::RedisService(pool_), "guest", maxId, fixed, preferred,
                                       [this] { return now_.load(); });
    }
    void Hold(const std::string& key) { pool_->Command("SET", key, "someone", "EX", 60); }
    int64_t Ttl(const std::string& key) { return pool_->Command("TTL", key).integer; }

    testsupport::PrivateRedis redis_;
    std::shared_ptr<redisservice::Pool> pool_;
    std::atomic<int64_t> now_{1000000};
};

TEST_F(MachineIdLease, TakenIdsArePassedOverAndAConfiguredOneIsRefused) {
    Hold("machine_id_guest_1000");
    Hold("machine_id_guest_1001");
    Hold("machine_id_guest_1023");
    Hold("machine_id_guest_5");
    struct Case {
        const char* name;
        std::optional<int64_t> fixed;
        int64_t preferred;
        int64_t want;  // -1: refused
    } cases[] = {
        {"the first choice free", std::nullopt, 3, 3},
        {"two taken", std::nullopt, 1000, 1002},
        {"wrapping round", std::nullopt, 1023, 0},
        {"configured and free", 9, 9, 9},
        {"configured and held", 5, 5, -1},
    };
    for (const auto& c : cases) {
        auto lease = NewLease(c.fixed, c.preferred);
        if (c.want < 0) {
            EXPECT_THROW(lease->Claim(), machineid::MachineIdHeld) << c.name;
            EXPECT_THROW(lease->Current(), xerror::Error) << c.name;
            continue;
        }
        lease->Claim();
        EXPECT_EQ(lease->Current(), c.want) << c.name;
        EXPECT_EQ(Ttl("machine_id_guest_" + std::to_string(c.want)), machineid::kLeaseSeconds) << c.name;
        // A second process with the same wishes: the configured id refused, else the next one.
        auto other = NewLease(c.fixed, c.preferred);
        if (c.fixed) {
            EXPECT_THROW(other->Claim(), machineid::MachineIdHeld) << c.name;
        } else {
            other->Claim();
            EXPECT_NE(other->Current(), c.want) << c.name;
            other->Release();
        }
        // Freed: nothing left, no more ids, and the id is free at once.
        lease->Release();
        EXPECT_EQ(pool_->Command("EXISTS", "machine_id_guest_" + std::to_string(c.want)).integer, 0) << c.name;
        EXPECT_THROW(lease->Current(), xerror::Error) << c.name;
    }
    // Every id held: none to take.
    auto small = NewLease(std::nullopt, 0, 1);
    Hold("machine_id_guest_0");
    Hold("machine_id_guest_1");
    EXPECT_THROW(small->Claim(), std::runtime_error);
}

TEST_F(MachineIdLease, AnUnrenewedLeaseStopsTheIdsUntilRedisAnswersAgain) {
    auto lease = NewLease(std::nullopt, 44);
    lease->Claim();
    auto process = std::make_shared<snowflake::ProcessMachineId>(1000);
    snowflake::Generator gen(snowflake::kCheckoutLayout, process, 0, [] { return int64_t{5000}; });
    EXPECT_EQ((gen.NextId() >> 8) & 0xFFFF, 1000);  // fixed until a hold is installed
    process->Install(lease);
    EXPECT_EQ((gen.NextId() >> 8) & 0xFFFF, 44);

    const int64_t handOut = (machineid::kLeaseSeconds - machineid::kMarginSeconds) * 1000;
    now_ += handOut - 1;
    EXPECT_TRUE(lease->Renew());
    redis_.Stop();
    now_ += handOut - 1;
    EXPECT_TRUE(lease->Renew());  // not renewed, but the key cannot have lapsed yet
    EXPECT_EQ((gen.NextId() >> 8) & 0xFFFF, 44);
    now_ += 1;
    EXPECT_FALSE(lease->Renew());
    try {
        gen.NextId();
        ADD_FAILURE() << "an id after the lease could lapse";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e, xerror::UNABLE_GEN_ORDER_ID);
    }

    // Redis back, empty: the lease is claimed again, on the same id when it is free.
    redis_.Start();
    EXPECT_TRUE(lease->Renew());
    EXPECT_EQ((gen.NextId() >> 8) & 0xFFFF, 44);
    EXPECT_EQ(Ttl("machine_id_guest_44"), machineid::kLeaseSeconds);
}

TEST_F(MachineIdLease, ALeaseTakenOverMovesToAFreeId) {
    auto lease = NewLease(std::nullopt, 60);
    lease->Claim();
    // Its key lapsed and another process holds the id now.
    pool_->Command("DEL", "machine_id_guest_60");
    auto other = NewLease(std::nullopt, 60);
    other->Claim();
    EXPECT_TRUE(lease->Renew());
    EXPECT_EQ(lease->Id(), 61);
    EXPECT_EQ(other->Current(), 60);
    // The old holder of 61 may not have seen its key gone yet: 61 waits a lease period.
    EXPECT_THROW(lease->Current(), xerror::Error);
    for (int64_t waited = 0; waited < machineid::kLeaseSeconds; waited += machineid::kRenewSeconds) {
        now_ += machineid::kRenewSeconds * 1000;
        EXPECT_TRUE(lease->Renew());
        EXPECT_TRUE(other->Renew());
    }
    EXPECT_EQ(lease->Current(), 61);
    // A configured id taken over cannot move: no ids.
    auto fixed = NewLease(70, 70);
    fixed->Claim();
    pool_->Command("SET", "machine_id_guest_70", "another", "EX", 60);
    EXPECT_FALSE(fixed->Renew());
    EXPECT_THROW(fixed->Current(), xerror::Error);
    EXPECT_EQ(pool_->Command("GET", "machine_id_guest_70").str, "another");
}

TEST_F(MachineIdLease, LeasesLostWithRedisDataAreClaimedAgainOnTheirOwnIds) {
    // Two processes preferring one id: the second holds the next one.
    auto first = NewLease(std::nullopt, 1000);
    auto second = NewLease(std::nullopt, 1000);
    first->Claim();
    second->Claim();
    ASSERT_EQ(second->Current(), 1001);
    pool_->Command("FLUSHALL");
    // Whichever renews first keeps its own id, and both go on without a pause.
    EXPECT_TRUE(second->Renew());
    EXPECT_TRUE(first->Renew());
    EXPECT_EQ(second->Current(), 1001);
    EXPECT_EQ(first->Current(), 1000);
    EXPECT_EQ(Ttl("machine_id_guest_1000"), machineid::kLeaseSeconds);
    EXPECT_EQ(Ttl("machine_id_guest_1001"), machineid::kLeaseSeconds);
}

}  // namespace
}  // namespace redis_machineid_test
