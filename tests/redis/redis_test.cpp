#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/com/cache/cache.h"
#include "app/service/redisservice/lease.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "tests/support/env.h"
#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace redis_redis_test {
namespace {

using redisservice::Key;
using redisservice::Reply;

class RedisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = testsupport::UniqueName("rt_") + ":";
        testsupport::WriteTestConfig("", prefix_);
    }
    static void TearDownTestSuite() {
        // Leave nothing behind under this binary's prefix.
        auto pool = redisservice::DefaultPool();
        Reply keys = pool->Command("KEYS", prefix_ + "*");
        for (const auto& k : keys.elements) pool->Command("DEL", k.str);
    }
    static std::string K(const std::string& name) { return testsupport::UniqueName(name + "_"); }
    static inline std::string prefix_;
};

void ExpectCoded(const std::function<void()>& f, const xerror::Error& want) {
    try {
        f();
        ADD_FAILURE() << "no error, wanted " << want.what();
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e, want) << e.what();
    }
}

TEST_F(RedisTest, CommandsUseTheKeyPrefix) {
    auto pool = redisservice::DefaultPool();
    std::string k = K("raw");
    EXPECT_EQ(pool->Command("SET", Key{k}, 10).type, Reply::Type::Status);
    EXPECT_EQ(pool->Command("INCRBY", Key{k}, 5).integer, 15);
    // The key lives under the prefix, not under its bare name.
    EXPECT_EQ(pool->Command("EXISTS", prefix_ + k).integer, 1);
    EXPECT_EQ(pool->Command("EXISTS", k).integer, 0);
    EXPECT_EQ(pool->PrefixedKey(k), prefix_ + k);
    EXPECT_TRUE(pool->Command("GET", Key{"missing_" + k}).IsNil());

    std::string list = K("list");
    pool->Command("RPUSH", Key{list}, "a", "b", std::string("c"));
    Reply r = pool->Command("LRANGE", Key{list}, 0, -1);
    ASSERT_EQ(r.type, Reply::Type::Array);
    ASSERT_EQ(r.elements.size(), 3u);
    EXPECT_EQ(*r.elements[2].Text(), "c");

    // Binary-safe values.
    std::string bin("a\0b\r\n", 5);
    pool->Command("SET", Key{k}, bin);
    EXPECT_EQ(pool->Command("GET", Key{k}).str, bin);

    EXPECT_THROW(pool->Command("LPUSH", Key{k}, "x"), redisservice::RedisError);  // WRONGTYPE
    EXPECT_THROW(pool->Command("NOSUCHCOMMAND"), redisservice::RedisError);
    // The connection is still good after an error reply.
    EXPECT_EQ(pool->Command("PING").str, "PONG");
}

TEST_F(RedisTest, PipelineRunsOnOneConnection) {
    auto pool = redisservice::DefaultPool();
    std::string k = K("tx");
    std::vector<redisservice::Args> cmds;
    cmds.emplace_back("MULTI");
    cmds.emplace_back("SET", Key{k}, 1);
    cmds.emplace_back("INCR", Key{k});
    cmds.emplace_back("LPUSH", Key{k}, "x");  // fails inside the transaction
    cmds.emplace_back("EXEC");
    auto replies = pool->Pipeline(cmds);
    ASSERT_EQ(replies.size(), 5u);
    ASSERT_EQ(replies[4].type, Reply::Type::Array);
    EXPECT_EQ(replies[4].elements[1].integer, 2);
    EXPECT_TRUE(replies[4].elements[2].IsError());
}

// A pipeline that cannot be sent whole sends nothing, and a connection never goes back to the
// pool out of step: the next command on the one connection gets its own reply.
TEST_F(RedisTest, BadPipelineLeavesTheConnectionInStep) {
    redisservice::Options o = redisservice::OptionsFromConfig("default");
    o.poolSize = 1;
    redisservice::Pool pool(o);
    std::string k = K("step");
    std::vector<redisservice::Args> cmds;
    cmds.emplace_back("SET", Key{k}, "first");
    cmds.emplace_back();  // empty in the middle
    cmds.emplace_back("GET", Key{k});
    EXPECT_THROW(pool.Pipeline(cmds), std::invalid_argument);
    EXPECT_EQ(pool.Command("PING").str, "PONG");
    EXPECT_TRUE(pool.Command("GET", Key{k}).IsNil());  // nothing of the bad pipeline was sent

    // A reply that does not come in time: the connection is dropped, not reused half-read.
    o.commandTimeoutMs = 200;
    redisservice::Pool slow(o);
    int64_t id = slow.Command("CLIENT", "ID").integer;
    std::vector<redisservice::Args> blocking;
    blocking.emplace_back("PING");
    blocking.emplace_back("BLPOP", Key{K("never")}, 1);
    blocking.emplace_back("PING");
    EXPECT_THROW(slow.Pipeline(blocking), redisservice::RedisError);
    EXPECT_EQ(slow.Command("PING").str, "PONG");
    EXPECT_NE(slow.Command("CLIENT", "ID").integer, id);
}

TEST_F(RedisTest, ConnectionFailureIsAnError) {
    redisservice::Options o;
    o.port = 1;  // nothing listens there
    o.connectTimeoutMs = 500;
    redisservice::Pool pool(o);
    EXPECT_THROW(pool.Command("PING"), redisservice::RedisError);
    EXPECT_THROW(pool.Command("PING"), redisservice::RedisError);  // the failed slot was given back
}

TEST_F(RedisTest, ConnectionClosedByTheServerIsReplaced) {
    redisservice::Options o = redisservice::OptionsFromConfig("default");
    o.poolSize = 1;
    redisservice::Pool pool(o);
    int64_t id = pool.Command("CLIENT", "ID").integer;
    redisservice::DefaultPool()->Command("CLIENT", "KILL", "ID", id);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close reaches the client
    EXPECT_EQ(pool.Command("PING").str, "PONG");
    EXPECT_NE(pool.Command("CLIENT", "ID").integer, id);
}

TEST_F(RedisTest, PoolServesManyThreadsWithFewConnections) {
    redisservice::Options o = redisservice::OptionsFromConfig("default");
    o.poolSize = 3;
    redisservice::Pool pool(o);
    std::string k = K("count");
    std::vector<std::thread> ts;
    for (int t = 0; t < 12; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 50; ++i) pool.Command("INCR", Key{k});
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(*pool.Command("GET", Key{k}).Text(), "600");
}

TEST_F(RedisTest, SetGetAndMustGetString) {
    auto rs = redisservice::NewRedisService();
    std::string k = K("val");
    rs.Set(k, "hello", 60);
    EXPECT_EQ(rs.Get(k), "hello");
    EXPECT_EQ(rs.MustGetString(k), "hello");
    auto pool = redisservice::DefaultPool();
    int64_t ttl = pool->Command("TTL", Key{k}).integer;
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 60);

    EXPECT_FALSE(rs.Get(K("none")).has_value());
    ExpectCoded([&] { rs.MustGetString(K("none")); }, xerror::NO_CACHE);
    rs.Set(k, "", 60);
    ExpectCoded([&] { rs.MustGetString(k); }, xerror::NO_CACHE);
    EXPECT_EQ(xerror::NO_CACHE.Code(), 2400);

    // A time to live of 0 leaves no key behind, also where a value was stored before.
    rs.Set(k, "x", 60);
    rs.Set(k, "y", 0);
    EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0);
    rs.Set(k, "z", -5);
    EXPECT_FALSE(rs.Get(k).has_value());
}

TEST_F(RedisTest, LockIsHeldUntilItsTimeToLivePasses) {
    auto rs = redisservice::NewRedisService();
    std::string k = K("lock");
    std::string token = rs.TryLock(k, 1);
    EXPECT_FALSE(token.empty());
    // Key and expiry were set together.
    EXPECT_GT(redisservice::DefaultPool()->Command("PTTL", Key{k}).integer, 0);
    ExpectCoded([&] { rs.TryLock(k, 1); }, xerror::LOCK_IN_USE);
    EXPECT_EQ(xerror::LOCK_IN_USE.Code(), 2100);

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::string next = rs.TryLock(k, 5);
    EXPECT_NE(next, token);
    // The lapsed holder cannot free the new holder's lock.
    EXPECT_FALSE(rs.FreeLock(k, token));
    ExpectCoded([&] { rs.TryLock(k, 5); }, xerror::LOCK_IN_USE);
    EXPECT_TRUE(rs.FreeLock(k, next));
    EXPECT_NO_THROW(rs.TryLock(k, 5));

    EXPECT_FALSE(rs.FreeLock(K("never"), "whatever"));  // a missing key is no error
    EXPECT_THROW(rs.TryLock(K("zero"), 0), std::invalid_argument);
}

TEST_F(RedisTest, OnlyTheHolderRenewsTheLock) {
    auto rs = redisservice::NewRedisService();
    auto pool = redisservice::DefaultPool();
    std::string k = K("renew");
    std::string token = rs.TryLock(k, 5);
    EXPECT_FALSE(rs.RenewLock(k, "someone-else", 100));
    EXPECT_LE(pool->Command("TTL", Key{k}).integer, 5);
    EXPECT_TRUE(rs.RenewLock(k, token, 100));
    EXPECT_GT(pool->Command("TTL", Key{k}).integer, 50);
    EXPECT_TRUE(rs.FreeLock(k, token));
    EXPECT_FALSE(rs.RenewLock(k, token, 100));  // a freed lock is not brought back
    EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0);
    EXPECT_THROW(rs.RenewLock(k, token, 0), std::invalid_argument);
}

TEST_F(RedisTest, LockGuardFreesOnEveryPathAndRenews) {
    auto rs = redisservice::NewRedisService();
    auto pool = redisservice::DefaultPool();
    std::string k = K("guard");
    try {
        redisservice::LockGuard lock(rs, k, 30);
        ExpectCoded([&] { rs.TryLock(k, 30); }, xerror::LOCK_IN_USE);
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0);  // freed while the exception left

    ExpectCoded([&] { redisservice::LockGuard second(rs, k, 30), third(rs, k, 30); }, xerror::LOCK_IN_USE);
    EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0);  // the first guard freed on the throw

    {
        redisservice::LockGuard lock(rs, k, 2);
        EXPECT_TRUE(lock.Renew(100));
        EXPECT_GT(pool->Command("TTL", Key{k}).integer, 50);
        // The lock lapses and another holder takes it: renewal fails, the other lock stays.
        pool->Command("DEL", Key{k});
        std::string other = rs.TryLock(k, 30);
        EXPECT_FALSE(lock.Renew(100));
        EXPECT_LE(pool->Command("TTL", Key{k}).integer, 30);
        EXPECT_FALSE(lock.Release());
        EXPECT_EQ(*pool->Command("GET", Key{k}).Text(), other);
        EXPECT_TRUE(rs.FreeLock(k, other));
    }
    EXPECT_FALSE(rs.RenewLock(K("absent"), "token", 10));
    EXPECT_THROW(rs.RenewLock(k, "token", 0), std::invalid_argument);
}

// A lease renews its lock on its own while it lives and notices when it has lost it; a holder
// that dies leaves the key for one time to live only.
TEST_F(RedisTest, LeaseRenewsUntilItEndsOrLosesTheLock) {
    auto rs = redisservice::NewRedisService();
    auto pool = redisservice::DefaultPool();
    std::string k = K("lease");
    // Waits for a renewal (every third of the 2 s lease); a bound far above it.
    auto until = [](const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    {
        redisservice::Lease lease(rs, k, 2);
        EXPECT_LE(pool->Command("PTTL", Key{k}).integer, 2000);
        ExpectCoded([&] { redisservice::Lease second(rs, k, 2); }, xerror::LOCK_IN_USE);
        // Cut short by hand (still longer than a renewal's period), the lock gets its full
        // time to live back from the renewer.
        pool->Command("PEXPIRE", Key{k}, 1300);
        EXPECT_TRUE(until([&] { return pool->Command("PTTL", Key{k}).integer > 1300; }));
        EXPECT_TRUE(lease.Held());
        // Taken by another holder: the lease notices and leaves the other's lock alone.
        pool->Command("SET", Key{k}, "other", "EX", 30);
        EXPECT_TRUE(until([&] { return !lease.Held(); }));
    }
    EXPECT_EQ(*pool->Command("GET", Key{k}).Text(), "other");
    pool->Command("DEL", Key{k});
    { redisservice::Lease lease(rs, k, 1); }
    EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0);  // freed at its end
}

// A lock taken in a pipeline of the caller's is held and renewed as a lease of its own; freed
// in another pipeline, the lease ends without touching the key again; a free that did not run
// leaves it to the lease.
TEST_F(RedisTest, ALeaseOfALockTakenAndFreedInPipelines) {
    auto rs = redisservice::NewRedisService();
    auto pool = redisservice::DefaultPool();
    std::string k = K("piped");
    auto take = [&] {
        std::string token = redisservice::RedisService::NewLockToken();
        auto replies = pool->Pipeline(
            {redisservice::RedisService::TryLockCommand(k, token, 2), redisservice::Args("PTTL", Key{k})});
        redisservice::RedisService::TookLock(replies.at(0));
        EXPECT_GT(replies.at(1).integer, 0);
        return std::make_unique<redisservice::Lease>(rs, k, std::move(token), 2);
    };
    {
        auto lease = take();
        ExpectCoded(take, xerror::LOCK_IN_USE);
        pool->Command("PEXPIRE", Key{k}, 1300);  // renewed to its full time to live
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pool->Command("PTTL", Key{k}).integer <= 1300 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(pool->Command("PTTL", Key{k}).integer, 1300);
        auto replies = pool->Pipeline({redisservice::Args("GET", Key{k}), lease->FreeCommand()});
        EXPECT_EQ(replies.at(1).integer, 1);
        lease->Freed();
        pool->Command("SET", Key{k}, "other", "EX", 30);  // taken by another holder since
    }
    EXPECT_EQ(*pool->Command("GET", Key{k}).Text(), "other");
    pool->Command("DEL", Key{k});
    { auto lease = take(); }  // never freed by the caller: the lease frees it
    EXPECT_EQ(pool->Command("EXISTS", Key{k}).integer, 0);
    pool->Command("SET", Key{k}, "error", "EX", 30);
    EXPECT_THROW(redisservice::RedisService::TookLock(pool->Command("LPUSH", Key{k}, "x")),
                 std::runtime_error);
    pool->Command("DEL", Key{k});
}

TEST_F(RedisTest, ExactlyOneOfFiftyThreadsTakesTheLock) {
    auto rs = redisservice::NewRedisService();
    std::string k = K("race");
    std::atomic<int> won{0}, refused{0}, other{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> ts;
    for (int i = 0; i < 50; ++i)
        ts.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            try {
                rs.TryLock(k, 30);
                ++won;
            } catch (const xerror::Error& e) {
                if (e == xerror::LOCK_IN_USE) ++refused; else ++other;
            } catch (...) {
                ++other;
            }
        });
    go = true;
    for (auto& t : ts) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 49);
    EXPECT_EQ(other.load(), 0);
}

TEST_F(RedisTest, CacheKeepsTextsWithOptionalLifetime) {
    cache::Cache c = cache::New();
    auto pool = redisservice::DefaultPool();
    std::string k = "jwtToken:" + K("tok");
    c.Set(k, "jwtUserBind:admin:1", 0);
    EXPECT_TRUE(c.Contains(k));
    EXPECT_EQ(c.Get(k), "jwtUserBind:admin:1");
    EXPECT_EQ(pool->Command("TTL", Key{k}).integer, -1);  // no expiry
    c.Set(k, "v", 100);
    int64_t ttl = pool->Command("TTL", Key{k}).integer;
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 100);
    c.Remove(k);
    EXPECT_FALSE(c.Contains(k));
    EXPECT_FALSE(c.Get(k).has_value());
    EXPECT_NO_THROW(c.Remove(k));
}

TEST_F(RedisTest, MissingAddressEndsTheProcess) {
    std::string path = ::testing::TempDir() + "/" + K("noredis") + ".yaml";
    std::ofstream(path) << "server:\n  address: \"127.0.0.1:0\"\n";
    EXPECT_EXIT(
        {
            cfgutil::SetPath(path);
            redisservice::NewRedisService();
        },
        ::testing::ExitedWithCode(1), "");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace redis_redis_test
