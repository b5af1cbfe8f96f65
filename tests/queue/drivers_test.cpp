/*
 * Runs the queue's Redis Streams and Kafka drivers through delivery, refusal, redelivery, trimming
 * and restarts of consumer and broker. UseDriver selects the driver and has to come before the
 * producer or consumer is asked for. A Listening runs a consumer on a topic until it is stopped or
 * leaves its scope, and passes the messages to a Recorder, on whose counts the tests wait. The
 * Redis tests also read the streams directly through a pool of their own. Each test uses its own
 * topic, so entries of one do not reach another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/factory/queue/queue.h"
#include "app/service/redisservice/pool.h"
#include "tests/queue/queue_env.h"
#include "tests/support/env.h"
#include "tests/support/private_redis.h"

namespace queue_drivers_test {
namespace {

using queuetest::Listening;
using queuetest::Recorder;
using redisservice::Key;

// The driver is selected before every test because other suites in this program switch it; the
// Redis keys are cleaned once, after the last test.
class RedisStreams : public ::testing::Test {
protected:
    void SetUp() override { queuetest::UseDriver("redis"); }
    static void TearDownTestSuite() { queuetest::CleanRedis(); }
    // Uses the same port and prefix as the driver, so a Key given here names the stream the driver
    // itself writes.
    static std::shared_ptr<redisservice::Pool> Raw() {
        redisservice::Options o;
        o.port = testsupport::TestRedisPort();
        o.prefix = queuetest::RedisPrefix();
        return std::make_shared<redisservice::Pool>(o);
    }
    static int64_t Pending(const std::string& topic) {
        // The short form of XPENDING answers a summary whose first element is the number of
        // entries delivered to the group but not yet acknowledged.
        auto r = Raw()->Command("XPENDING", Key{topic}, "tarvo");
        return r.elements.empty() ? 0 : r.elements[0].integer;
    }
};

TEST_F(RedisStreams, EntriesCarryIdAndDataUnderThePrefix) {
    auto producer = queue::InstanceProducer();
    producer->SendMsg("t_fields", "hello", "k1");
    auto r = Raw()->Command("XRANGE", Key{"t_fields"}, "-", "+");
    ASSERT_EQ(r.elements.size(), 1u);
    // XRANGE answers each entry as its stream id followed by a flat list of names and values, so
    // two fields make four elements.
    const auto& fields = r.elements[0].elements[1].elements;
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].str, "id");
    EXPECT_EQ(fields[1].str, "k1");
    EXPECT_EQ(fields[2].str, "data");
    EXPECT_EQ(fields[3].str, "hello");

    try {
        producer->SendMsg("", "x", "");
        FAIL() << "published to an empty topic";
    } catch (const queue::Error& e) {
        EXPECT_STREQ(e.what(), "RedisMq topic is empty");
    }
    try {
        queue::InstanceConsumer()->ListenReceiveMsgDo("", [](const std::string&) { return true; });
        FAIL() << "listened to an empty topic";
    } catch (const queue::Error& e) {
        EXPECT_STREQ(e.what(), "RedisMq topic is empty");
    }
}

TEST_F(RedisStreams, RefusedEntriesComeBackThenGoToTheDeadLetters) {
    auto producer = queue::InstanceProducer();
    // Entries written before the group exists are all delivered, oldest first.
    for (const char* b : {"a", "refuse", "b"}) producer->SendMsg("t_retry", b, "");
    // Returning false refuses the message; it then stays unacknowledged and is delivered again.
    Recorder rec([](const std::string& b) { return b != "refuse"; });
    {
        Listening l("t_retry", rec.Handler());
        // Delivered three times (maxDeliveries 3), then dead-lettered; the others once.
        ASSERT_TRUE(rec.WaitFor([](const auto& c) { return c.count("refuse") && c.at("refuse") >= 3; }));
        // The third refusal is counted before the entry has been moved away. Waiting until nothing
        // is pending makes sure the dead-letter stream is complete when it is read below.
        ASSERT_TRUE(rec.WaitFor([&](const auto&) { return Pending("t_retry") == 0; }, 10000));
    }
    auto order = rec.Order();
    // Just the first three deliveries have a fixed order; the repeats of the refused entry come
    // later.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "a");
    EXPECT_EQ(order[1], "refuse");
    EXPECT_EQ(order[2], "b");  // a refused entry does not hold up the next one
    EXPECT_EQ(rec.Counts()["a"], 1);
    EXPECT_EQ(rec.Counts()["b"], 1);
    EXPECT_EQ(rec.Counts()["refuse"], 3);
    auto dead = Raw()->Command("XRANGE", Key{"t_retry.dead"}, "-", "+");
    ASSERT_EQ(dead.elements.size(), 1u);
    EXPECT_EQ(dead.elements[0].elements[1].elements[3].str, "refuse");
}

// A Redis restarted without its data has neither the stream nor the group: the running
// consumer makes the group again and handles what is published after the restart.
TEST(RedisStreamsRestart, AConsumerGoesOnAfterRedisLostItsGroup) {
    // A server of its own, since restarting the shared one would take away the data of the other
    // tests.
    testsupport::PrivateRedis redis;
    queuetest::UseDriver("redis", "", redis.Port());
    auto producer = queue::InstanceProducer();
    auto send = [&](const std::string& body) {
        // The producer's connections notice the restart on their next command.
        for (int i = 0; i < 50; ++i) {
            try {
                producer->SendMsg("t_restart", body, "");
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        FAIL() << "could not publish " << body;
    };
    Recorder rec;
    Listening listening("t_restart", rec.Handler());
    send("before");
    // Once this message is handled, the group is known to have existed before the restart.
    ASSERT_TRUE(rec.WaitFor([](const auto& c) { return c.count("before") > 0; }, 20000));
    redis.Restart();
    // Sent without waiting for the consumer to recover, so some entries may be written before the
    // group exists again; those must be handled too.
    for (int i = 0; i < 20; ++i) send("after-" + std::to_string(i));
    ASSERT_TRUE(rec.WaitFor(
        [](const auto& c) {
            for (int i = 0; i < 20; ++i)
                if (!c.count("after-" + std::to_string(i))) return false;
            return true;
        },
        30000))
        << "handled " << rec.Counts().size();
    // Stopped while its private server is still running and before the driver is switched back to
    // the shared one.
    listening.Stop();
    queuetest::UseDriver("redis");
}

TEST_F(RedisStreams, AnEntryOfAConsumerThatDiedGoesToAnother) {
    auto producer = queue::InstanceProducer();
    std::atomic<bool> taken{false}, release{false};
    // The first consumer takes the entry and never acknowledges it (as a process killed in the
    // middle of the message would).
    Recorder dying([&](const std::string&) {
        // Tells the test that the entry has been handed out, then holds on to it until release is
        // set.
        taken = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    });
    Recorder survivor;
    auto first = std::make_unique<Listening>("t_die", dying.Handler());
    // Sets the flag on every way out, including a failed assertion. Being declared after first, it
    // is destroyed before it, so the first consumer is not torn down while its handler still waits
    // for the flag.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } guard{release};
    producer->SendMsg("t_die", "job-1", "");
    // (The dying handler counts only when it returns.)
    ASSERT_TRUE(survivor.WaitFor([&](const auto&) { return taken.load(); }));
    // Started once the first consumer already holds the entry, so it cannot receive it as a new
    // one and has to take it over.
    Listening second("t_die", survivor.Handler());
    release = true;
    first->Stop();
    first.reset();
    ASSERT_TRUE(survivor.WaitFor([](const auto& c) { return c.count("job-1") > 0; }));
    ASSERT_TRUE(survivor.WaitFor([&](const auto&) { return Pending("t_die") == 0; }, 10000));
}

TEST_F(RedisStreams, TrimmingKeepsUnacknowledgedEntries) {
    auto raw = Raw();
    // The group starts at 0 and exists before the first write, so all entries count as still to be
    // read by it; MKSTREAM creates the stream along with it.
    raw->Command("XGROUP", "CREATE", Key{"t_trim"}, "tarvo", "0", "MKSTREAM");
    auto producer = queue::InstanceProducer();
    // Pipelined writes of the same shape as the driver's, to stay fast.
    std::vector<redisservice::Args> batch;
    // 10100 entries here and 200 through the producer make 10300, which is above the 10000 checked
    // at the end.
    for (int i = 0; i < 10100; ++i) batch.emplace_back("XADD", Key{"t_trim"}, "*", "id", "", "data", std::to_string(i));
    raw->Pipeline(batch);
    for (int i = 0; i < 200; ++i) producer->SendMsg("t_trim", "more", "");
    // Nothing was acknowledged, so nothing was trimmed.
    EXPECT_EQ(raw->Command("XLEN", Key{"t_trim"}).integer, 10300);

    // Once everything is read and acknowledged, the next publishes trim the stream.
    Recorder rec;
    {
        Listening l("t_trim", rec.Handler());
        // The "more" entries were written last and are read in order, so seeing all 200 means the
        // batch before them was delivered as well.
        ASSERT_TRUE(rec.WaitFor([](const auto& c) { return c.count("more") && c.at("more") == 200; }, 120000));
        ASSERT_TRUE(rec.WaitFor([&](const auto&) { return Pending("t_trim") == 0; }, 10000));
    }
    for (int i = 0; i < 200; ++i) producer->SendMsg("t_trim", "after", "");
    // Without trimming the stream would now hold 10500 entries.
    EXPECT_LT(raw->Command("XLEN", Key{"t_trim"}).integer, 10000);
}

class Kafka : public ::testing::Test {
protected:
    void SetUp() override { queuetest::UseDriver("kafka"); }
};

TEST_F(Kafka, AGroupDeliversEachMessageToOneOfItsConsumers) {
    // Two partitions, so that each of the two consumers can be given one.
    queuetest::MockTopic("k_group", 2);
    auto producer = queue::InstanceProducer();
    Recorder a, b;
    Listening la("k_group", a.Handler());
    Listening lb("k_group", b.Handler());
    // Publish until both consumers hold a partition and have handled something.
    int sent = 0;
    for (; sent < 5000; ++sent) {
        producer->SendMsg("k_group", "m" + std::to_string(sent), "");
        // Looks at the counts after every 20th message and otherwise pauses for 50 ms, which gives
        // the group time to share out its partitions.
        if (sent % 20 == 19 && !a.Counts().empty() && !b.Counts().empty()) break;
        if (sent % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_LT(sent, 5000) << "one consumer never got a partition";
    // Counts distinct bodies over both consumers, so a message delivered twice is not taken for
    // two.
    auto all = [&] {
        std::set<std::string> seen;
        for (auto* r : {&a, &b})
            for (const auto& [k, n] : r->Counts())
                if (k != "test") seen.insert(k);
        return seen.size();
    };
    // The loop is left before sent is increased: stopping at 19 means that m0 to m19, 20 messages,
    // were published.
    ASSERT_TRUE(queuetest::Eventually([&] { return all() == static_cast<size_t>(sent + 1); }));
    EXPECT_FALSE(a.Counts().empty());
    EXPECT_FALSE(b.Counts().empty());
    // The probe message "test" never reaches a handler.
    EXPECT_EQ(a.Counts().count("test") + b.Counts().count("test"), 0u);
}

TEST_F(Kafka, AFailedMessageIsSeenAgain) {
    // With one partition the order of the messages is fixed, which the comparison below depends
    // on.
    queuetest::MockTopic("k_retry", 1);
    auto producer = queue::InstanceProducer();
    std::atomic<int> refusals{0};
    // Other bodies are accepted at once. The first "flaky" raises the counter to 1 and is refused,
    // the second raises it to 2 and passes.
    Recorder rec([&](const std::string& b) { return b != "flaky" || ++refusals > 1; });
    Listening l("k_retry", rec.Handler());
    producer->SendMsg("k_retry", "flaky", "");
    producer->SendMsg("k_retry", "next", "");
    ASSERT_TRUE(rec.WaitFor([](const auto& c) { return c.count("next") > 0; }));
    auto order = rec.Order();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "flaky");
    EXPECT_EQ(order[1], "flaky");  // refused, read again before anything after it
    EXPECT_EQ(order[2], "next");
}

TEST_F(Kafka, APublishReturnsTheBrokersError) {
    queuetest::MockTopic("k_refused", 1);
    auto producer = queue::InstanceProducer();
    producer->SendMsg("k_refused", "accepted", "");
    // Set after one accepted message, so the topic is known to work and the failure belongs to the
    // next publish alone.
    queuetest::MockFailProduce(1);
    EXPECT_THROW(producer->SendMsg("k_refused", "refused", ""), queue::Error);
}

TEST(KafkaSettings, MissingAddressIsFatal) {
    queuetest::UseDriver("kafka", "");
    std::string a = testsupport::WriteTestConfig("", queuetest::RedisPrefix(), "queue:\n  driver: \"kafka\"\n");
    // Drops the instances already built, so that the next call builds one from the config just
    // written.
    queue::ResetInstances();
    EXPECT_THROW(queue::InstanceProducer(), queue::ConfigFatal);
    std::string b = testsupport::WriteTestConfig("", queuetest::RedisPrefix(), "queue:\n  driver: \"redis\"\n");
    try {
        queue::InstanceConsumer();
        ADD_FAILURE() << "built a consumer without an address";
    } catch (const queue::ConfigFatal& e) {
        EXPECT_STREQ(e.what(), "queue redis address is not support");
    }
    for (const auto& p : {a, b}) std::filesystem::remove_all(std::filesystem::path(p).parent_path());
}

// Every message published while the consumer is stopped and restarted twice is handled.
void Reliability(const std::string& topic) {
    constexpr int kMessages = 10000;
    auto producer = queue::InstanceProducer();
    Recorder rec;
    // Redeliveries share a key and so count once, and the probe message is left out.
    auto distinct = [](const std::map<std::string, int>& c) { return c.size() - c.count("test"); };
    std::atomic<int> published{0};
    std::thread publisher([&] {
        std::vector<std::thread> senders;
        // Sender t takes the numbers t, t + 4, t + 8 and so on, so the four together publish each
        // number exactly once.
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&, t] {
                for (int i = t; i < kMessages; i += 4) {
                    producer->SendMsg(topic, "r" + std::to_string(i), "");
                    ++published;
                }
            });
        for (auto& s : senders) s.join();
    });
    {
        // Leaving the block stops the consumer while messages are still being handled or
        // published; whatever it had not finished has to reach the next one.
        Listening first(topic, rec.Handler());
        ASSERT_TRUE(rec.WaitFor([&](const auto& c) { return distinct(c) >= 2000; }, 120000));
    }
    {
        Listening second(topic, rec.Handler());
        ASSERT_TRUE(rec.WaitFor([&](const auto& c) { return distinct(c) >= 5000; }, 120000));
    }
    // Not in a block of its own, because it has to keep running until the last message is handled.
    Listening third(topic, rec.Handler());
    publisher.join();
    EXPECT_EQ(published.load(), kMessages);
    ASSERT_TRUE(rec.WaitFor([&](const auto& c) { return distinct(c) >= static_cast<size_t>(kMessages); }, 180000))
        << "handled " << distinct(rec.Counts());
    auto counts = rec.Counts();
    // Names the first number that is missing, which the total alone would not show.
    for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(counts.count("r" + std::to_string(i))) << i;
}

TEST_F(RedisStreams, TenThousandMessagesSurviveTwoRestarts) { Reliability("t_reliable"); }

TEST_F(Kafka, TenThousandMessagesSurviveTwoRestarts) {
    // Several partitions, so the restarts also have to carry on correctly in each of them.
    queuetest::MockTopic("k_reliable", 3);
    Reliability("k_reliable");
}

}  // namespace
}  // namespace queue_drivers_test
