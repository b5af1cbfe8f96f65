/*
 * Follows messages through Redis streams from job::SendMsg to the registered workers, then reads
 * the streams with raw commands to see what was acknowledged, left pending or never read. The
 * publishing tests first call UseDriver, which hands out a fresh key prefix, and the raw
 * connection has to pick up that prefix afterwards. Workers are registered for the whole process,
 * so a test that registers some clears them again with an empty function before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/service/job/job.h"
#include "app/service/kfkservice/kfkservice.h"
#include "app/service/redisservice/pool.h"
#include "boot/queue.h"
#include "boot/worker/topic.h"
#include "boot/worker/worker.h"
#include "tests/queue/queue_env.h"
#include "tests/support/env.h"

namespace queue_listen_test {
namespace {

using redisservice::Key;

class Listeners : public ::testing::Test {
protected:
    // Runs once after the last test of the suite, when no listener needs the keys under the
    // collected prefixes.
    static void TearDownTestSuite() { queuetest::CleanRedis(); }
    // Builds a new pool on each call, because the prefix changes with every UseDriver and is fixed
    // in the pool's options. The previous pool is deleted, so a returned reference must not be
    // kept across another call.
    static redisservice::Pool& Raw() {
        static redisservice::Pool* pool = nullptr;
        redisservice::Options o;
        o.port = testsupport::TestRedisPort();
        o.prefix = queuetest::RedisPrefix();
        delete pool;
        pool = new redisservice::Pool(o);
        return *pool;
    }
    static int64_t Len(const std::string& stream) { return Raw().Command("XLEN", Key{stream}).integer; }
    // The summary form of XPENDING puts the total of unacknowledged entries first; a reply without
    // elements counts as 0.
    static int64_t Pending(const std::string& stream) {
        auto r = Raw().Command("XPENDING", Key{stream}, "tarvo");
        return r.elements.empty() ? 0 : r.elements[0].integer;
    }
    // XINFO GROUPS answers one element for each consumer group, so the size is the number of
    // groups.
    static int64_t Groups(const std::string& stream) {
        return static_cast<int64_t>(Raw().Command("XINFO", "GROUPS", Key{stream}).elements.size());
    }
};

TEST_F(Listeners, SendMsgPublishesToThePrefixedTopic) {
    kfkservice::SynchronizeProducts msg{42, "tok"};
    struct Case {
        const char* extra;
        const char* stream;
    } cases[] = {
        {"", "mallsynchronize_products"},
        {"  kafka:\n    topic_prefix: \"\"\n", "mallsynchronize_products"},
    };
    for (const auto& c : cases) {
        queuetest::UseDriver("redis", c.extra);
        model::Context ctx = model::Context::Background();
        job::SendMsg(ctx, msg, "synchronize_products");
        auto r = Raw().Command("XRANGE", Key{c.stream}, "-", "+");
        ASSERT_EQ(r.elements.size(), 1u) << c.stream;
        // An XRANGE entry is the id followed by a flat list of names and values, so index 3 is the
        // value of the second field, here the JSON body.
        EXPECT_EQ(r.elements[0].elements[1].elements[3].str, R"({"shop_id":42,"token":"tok"})");
    }
    // A prefix of its own; the topic list is the same for the producer and the listeners.
    queuetest::UseDriver("redis");
    // Reuses the Redis prefix that UseDriver just handed out, so Raw() still finds the keys and
    // CleanRedis still deletes them.
    std::string own = testsupport::WriteTestConfig("", queuetest::RedisPrefix(),
                                 "queue:\n  driver: \"redis\"\n  redis:\n    address: \"127.0.0.1:" +
                                     std::to_string(testsupport::TestRedisPort()) + "\"\n  kafka:\n    topic_prefix: \"shop\"\n");
    // Drops the producer built from the earlier configuration, so the next send uses the "shop"
    // topic prefix.
    queue::ResetInstances();
    model::Context ctx = model::Context::Background();
    job::SendMsg(ctx, kfkservice::MessageEmail{}, "send_email");
    EXPECT_EQ(Len("shopsend_email"), 1);
    EXPECT_EQ(worker::NewTopic("send_email"), "shopsend_email");
    // The two NewTopic functions differ: this one puts an underscore between prefix and name, the
    // worker's joins them directly.
    EXPECT_EQ(kfkservice::NewTopic("send_email"), "shop_send_email");
    // The full name given as a bare one lands on a topic nobody reads.
    job::SendMsg(ctx, kfkservice::MessageEmail{}, "shopsend_email");
    EXPECT_EQ(Len("shopshopsend_email"), 1);
    // UseDriver only tracks the directories it wrote itself, so this one is removed here.
    std::filesystem::remove_all(std::filesystem::path(own).parent_path());
}

TEST_F(Listeners, AckRulesFollowTheTopic) {
    queuetest::UseDriver("redis", "  multiComsumer: false\n");
    std::atomic<int> calls{0};
    // Counts before throwing, so failed deliveries are seen by the wait loop too.
    auto failing = [&](model::Context&, const std::string&) {
        ++calls;
        throw std::runtime_error("boom");
    };
    worker::RegisterWorker("trans_good", failing);
    worker::RegisterWorker("trans_shop", failing);
    worker::RegisterWorker("trans_cats", [&](model::Context&, const std::string&) { ++calls; });

    model::Context ctx = model::Context::Background();
    for (const char* t : {"trans_good", "trans_shop", "trans_cats", "order_flow"})
        job::SendMsg(ctx, kfkservice::SynchronizeProducts{1, t}, t);

    auto consumer = queue::InstanceConsumer();
    auto tasks = boot::StartListeners(ctx, consumer);
    EXPECT_EQ(tasks.size(), 11u);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Let a refused entry be reclaimed too, then stop every listener.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The listeners run until the consumer is stopped; joining first would wait without end.
    consumer->Stop();
    for (auto& t : tasks) t.join();

    // A lower bound, because the refused "trans_shop" entry may be delivered, and counted, more
    // than once.
    EXPECT_GE(calls.load(), 3);
    EXPECT_EQ(Pending("malltrans_good"), 0);  // acknowledged although the worker failed
    EXPECT_EQ(Pending("malltrans_cats"), 0);
    // The failed "trans_shop" entry stays pending, or went to the dead letters after retries.
    EXPECT_EQ(Pending("malltrans_shop") + Len("malltrans_shop.dead"), 1);
    // A topic whose worker is not built is not read: no group, the message waits.
    EXPECT_EQ(Groups("mallorder_flow"), 0);
    EXPECT_EQ(Len("mallorder_flow"), 1);

    // The workers hold references to `calls`, a local of this test, so they are cleared before it
    // goes out of scope.
    worker::RegisterWorker("trans_good", {});
    worker::RegisterWorker("trans_shop", {});
    worker::RegisterWorker("trans_cats", {});
}

TEST_F(Listeners, HandlerReportsWorkerResults) {
    model::Context ctx = model::Context::Background();
    worker::RegisterWorker("trans_words", [](model::Context&, const std::string& b) {
        if (b == "bad") throw std::runtime_error("bad body");
    });
    // The handler turns a worker's outcome into the verdict for the queue: a normal return gives
    // true, an exception gives false and does not reach the caller.
    auto h = boot::ListenerHandler(ctx, "trans_words", "malltrans_words");
    ASSERT_TRUE(h);
    EXPECT_TRUE(h("good"));
    EXPECT_FALSE(h("bad"));
    // Clearing the worker makes ListenerHandler return an empty handler, which is how a topic
    // without a worker is recognised.
    worker::RegisterWorker("trans_words", {});
    EXPECT_FALSE(boot::ListenerHandler(ctx, "trans_words", "malltrans_words"));
}

}  // namespace
}  // namespace queue_listen_test
