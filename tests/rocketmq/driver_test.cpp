// The RocketMQ driver against the fake name server and broker: registration, sends, retries,
// the push consumer, redelivery after a handler failure, clustering, and the logger adapter.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "app/factory/queue/rocketmq.h"
#include "tests/rocketmq/fake_rocket.h"
#include "tests/support/env.h"

namespace rocketmq_driver_test {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that the system must reach; fails the test after a generous limit.
template <class Pred>
bool WaitFor(Pred pred) {
    auto limit = std::chrono::steady_clock::now() + 30s;
    // The condition is tested before the clock, so one that comes true during the last sleep still
    // counts. The caller has to assert the result, as running out of time only returns false.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Returns the message of a thrown std::exception, or an empty text when f finishes normally. Other
// exception types pass through to the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Collects handled bodies from the client's threads.
struct Received {
    std::mutex mu;
    // A multiset ignores the order of arrival but keeps duplicates, so a body delivered twice
    // makes a comparison fail.
    std::multiset<std::string> bodies;
    void Add(const std::string& b) {
        std::lock_guard lock(mu);
        bodies.insert(b);
    }
    // Returns a copy taken under the lock, so tests can inspect it while client threads go on
    // adding.
    std::multiset<std::string> Get() {
        std::lock_guard lock(mu);
        return bodies;
    }
};

TEST(RocketDriver, InvalidAddressesAreRefused) {
    testsupport::WriteTestConfig("", "rmq_", "");
    // No address, one without a port, and a good one followed by a port above 65535: a single bad
    // entry is enough to refuse the whole list. The plain functions throw queue::Error, the Must
    // forms queue::ConfigFatal.
    const std::vector<std::vector<std::string>> lists = {{}, {"nameserver"}, {"127.0.0.1:9876", "h:99999"}};
    for (const auto& list : lists) {
        EXPECT_THROW(queue::RegisterRocketMqProducer(list, "g", 2), queue::Error);
        EXPECT_THROW(queue::RegisterRocketMqConsumer(list, "g"), queue::Error);
        EXPECT_THROW(queue::RegisterRocketProducerMust(list, "g", 2), queue::ConfigFatal);
        EXPECT_THROW(queue::RegisterRocketConsumerMust(list, "g"), queue::ConfigFatal);
    }
}

TEST(RocketDriver, SendMsgReturnsTheBrokersRecord) {
    fakerocket::FakeRocket fake;
    fake.CreateTopic("orders", 4);
    auto mq = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", 2);
    EXPECT_EQ(mq->endPoints, std::vector<std::string>{fake.NameServerAddress()});
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        queue::MqMsg m = mq->SendMsg("orders", "body-" + std::to_string(i), "key-ignored");
        EXPECT_EQ(m.RunType, 1);
        EXPECT_EQ(m.Topic, "orders");
        // Comparing with the latest id works because sends run one at a time; a concurrent send
        // could move it on.
        EXPECT_EQ(m.MsgId, fake.LastMsgId());
        EXPECT_EQ(m.Body, "body-" + std::to_string(i));
        ids.insert(m.MsgId);
    }
    EXPECT_EQ(ids.size(), 3u);
    auto stored = fake.Bodies("orders");
    // The topic has four queues, so the order in which the fake lists the bodies is not part of
    // the check.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"body-0", "body-1", "body-2"}));
    // A topic the name server does not know yet is created by the broker on the first send.
    EXPECT_EQ(mq->SendByteMsg("fresh", std::string("\0\1", 2), "").Body, std::string("\0\1", 2));
    EXPECT_EQ(fake.Bodies("fresh").size(), 1u);
    EXPECT_TRUE(fake.Violations().empty());
}

TEST(RocketDriver, StoreStatusOtherThanSuccessIsAnError) {
    fakerocket::FakeRocket fake;
    // Two retries are allowed on purpose: if these statuses were treated as retryable, the attempt
    // count below would rise above 1.
    auto mq = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", 2);
    const std::pair<int, const char*> cases[] = {
        {rocketmq::ResponseCode::FlushDiskTimeout, "RocketMq producer send msg error status:1"},
        {rocketmq::ResponseCode::FlushSlaveTimeout, "RocketMq producer send msg error status:2"},
        {rocketmq::ResponseCode::SlaveNotAvailable, "RocketMq producer send msg error status:3"},
    };
    for (const auto& [code, want] : cases) {
        fake.SetSendCode(code);
        // The fake's counter runs on across the cases, hence the difference.
        int before = fake.SendAttempts();
        EXPECT_EQ(ErrorOf([&] { mq->SendMsg("t", "x", ""); }), want);
        EXPECT_EQ(fake.SendAttempts() - before, 1) << "a stored message is not sent again";
    }
}

TEST(RocketDriver, RetryFollowsQueueRetry) {
    struct Case {
        int retry;
        int retries;
        int attempts;  // with two failing sends
        bool ok;
    };
    // The first two sends fail. With retry 1 both attempts are used up, so the error reaches the
    // caller after 2 attempts; with retry 2 the third attempt succeeds. A retry of -1 counts as 0,
    // which leaves a single attempt.
    const Case cases[] = {{-1, 0, 1, false}, {0, 0, 1, false}, {1, 1, 2, false}, {2, 2, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry);
        // A new fake for each case, since failures may be left over: with retry 0 only one of the
        // two is consumed.
        fakerocket::FakeRocket fake;
        auto mq = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", c.retry);
        EXPECT_EQ(mq->producerIns->Retries(), c.retries);
        fake.FailSends(2, rocketmq::ResponseCode::SystemBusy);
        std::string err = ErrorOf([&] { mq->SendMsg("t", "x", ""); });
        EXPECT_EQ(err.empty(), c.ok) << err;
        if (!c.ok) {
            EXPECT_NE(err.find("CODE: 2"), std::string::npos) << err;
        }
        EXPECT_EQ(fake.SendAttempts(), c.attempts);
    }
}

TEST(RocketDriver, BadFrameFromBrokerFailsOneSend) {
    fakerocket::FakeRocket fake;
    auto mq = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", 0);
    // The explicit length of 13 is needed because the literal contains zero bytes, at the first of
    // which a plain C string would end.
    fake.ReplyRawOnce(std::string("\0\0\0\x09\x01\0\0\x05{}{}{", 13), false);
    std::string err = ErrorOf([&] { mq->SendMsg("t", "x", ""); });
    EXPECT_NE(err.find("unsupported serialisation type 1"), std::string::npos) << err;
    // The raw reply was used up by the first send, and with retry 0 that send could not hide it by
    // trying again. This one shows that the producer still works after the bad frame.
    EXPECT_EQ(mq->SendMsg("t", "y", "").Body, "y");
}

TEST(RocketDriver, MissingSideIsNotRegistered) {
    // No server is needed behind the address: the error has to come from the side that was not
    // registered, not from a failed connection.
    auto consumerOnly = queue::RegisterRocketMqConsumer({"127.0.0.1:1"}, "g");
    EXPECT_EQ(ErrorOf([&] { consumerOnly->SendMsg("t", "x", ""); }), "RocketMq producer not register");
    auto producerOnly = queue::RegisterRocketMqProducer({"127.0.0.1:1"}, "g", 0);
    EXPECT_EQ(
        ErrorOf([&] { producerOnly->ListenReceiveMsgDo("t", [](const std::string&) { return true; }); }),
        "RocketMq consumer not register");
}

TEST(RocketDriver, PushConsumerDeliversEveryBody) {
    fakerocket::FakeRocket fake;
    fake.CreateTopic("a", 4);
    fake.CreateTopic("b", 2);
    auto producer = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", 2);
    std::multiset<std::string> want;
    // Records every body in want once its send has returned, so want ends up as the exact set the
    // consumer must deliver: 20 for "a" and 8 for "b".
    auto send = [&](const std::string& topic, int from, int to) {
        for (int i = from; i < to; ++i) {
            std::string body = topic + std::to_string(i);
            producer->SendMsg(topic, body, "");
            want.insert(body);
        }
    };
    send("a", 0, 10);  // before the listener: a new group starts at the beginning
    send("b", 0, 5);
    auto consumer = queue::RegisterRocketMqConsumer({fake.NameServerAddress()}, "workers");
    Received got;
    auto handler = [&](const std::string& body) {
        got.Add(body);
        return true;
    };
    consumer->ListenReceiveMsgDo("a", handler);  // returns once the subscription runs
    consumer->ListenReceiveMsgDo("b", handler);  // the second listener of the same consumer
    send("a", 10, 20);
    send("b", 5, 8);
    // Waits with >= rather than ==, since duplicates could overshoot the count; the comparison
    // after Stop would then expose them.
    ASSERT_TRUE(WaitFor([&] { return got.Get().size() >= want.size(); }));
    // Offsets reach the broker once each batch is handled.
    ASSERT_TRUE(WaitFor([&] {
        // The queues are new, so their committed offsets add up to the number of handled messages.
        // std::max keeps a negative offset from lowering the sum.
        int64_t a = 0, b = 0;
        for (int q = 0; q < 4; ++q) a += std::max<int64_t>(0, fake.CommittedOffset("workers", "a", q));
        for (int q = 0; q < 2; ++q) b += std::max<int64_t>(0, fake.CommittedOffset("workers", "b", q));
        return a == 20 && b == 8;
    }));
    // Stopping first means that the comparison below sees the final set of deliveries.
    consumer->Stop();
    EXPECT_EQ(got.Get(), want);
    EXPECT_TRUE(fake.ConsumerIds("workers").empty()) << "the consumer leaves its group when stopped";
    EXPECT_TRUE(fake.Violations().empty());
}

// Options with short intervals, so that tests of redelivery and group changes finish quickly:
// queues are shared out again every 50 ms and a refused message is retried after 5 ms.
rocketmq::ConsumerOptions FastOptions(const fakerocket::FakeRocket& fake, const std::string& group) {
    rocketmq::ConsumerOptions o;
    o.nameServers = {fake.NameServerAddress()};
    o.group = group;
    o.longPollMs = 2000;
    o.rebalanceIntervalMs = 50;
    o.retryDelayMs = 5;
    return o;
}

TEST(RocketConsumer, RefusedMessageIsDeliveredAgainAndNotCommittedPast) {
    fakerocket::FakeRocket fake;
    // With a single queue, offset and message number agree: m0 to m4 lie at offsets 0 to 4.
    fake.CreateTopic("jobs", 1);
    auto producer = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", 0);
    for (int i = 0; i < 5; ++i) producer->SendMsg("jobs", "m" + std::to_string(i), "");

    std::mutex mu;
    std::vector<std::string> seen;
    auto handler = [&](const rocketmq::Message& m) {
        std::lock_guard lock(mu);
        // Recorded before the verdict, so refused deliveries count too.
        seen.push_back(m.body);
        return m.body != "m2";  // m2 always fails here
    };
    auto count = [&](const std::string& body) {
        std::lock_guard lock(mu);
        return std::count(seen.begin(), seen.end(), body);
    };
    {
        rocketmq::PushConsumer first(FastOptions(fake, "jobs-group"));
        first.Subscribe("jobs", handler);
        first.Start();
        // Three deliveries of m2 mean that it came back at least twice after a refusal, which
        // gives a wrongly released m3 time to show up.
        ASSERT_TRUE(WaitFor([&] { return count("m2") >= 3; }));
        EXPECT_EQ(count("m3"), 0) << "later messages wait for the refused one";
        // The committed offset names the next message to read. With m0 and m1 handled it is 2, the
        // place of m2; a 3 would lose m2 for the group.
        EXPECT_EQ(fake.MaxCommitted("jobs-group", "jobs", 0), 2) << "committed up to m2, never past it";
        first.Shutdown();
    }
    // Checked again because shutting down must not commit past the refused message either.
    EXPECT_EQ(fake.MaxCommitted("jobs-group", "jobs", 0), 2);

    // Another consumer of the group starts again at m2.
    std::vector<std::string> second;
    std::mutex mu2;
    // Declared after second and mu2, which its handler uses, so it is destroyed before them.
    rocketmq::PushConsumer next(FastOptions(fake, "jobs-group"));
    next.Subscribe("jobs", [&](const rocketmq::Message& m) {
        std::lock_guard lock(mu2);
        second.push_back(m.body);
        return true;
    });
    next.Start();
    // Offset 5 is the one after m4, so everything left has been handled and committed.
    ASSERT_TRUE(WaitFor([&] { return fake.CommittedOffset("jobs-group", "jobs", 0) == 5; }));
    next.Shutdown();
    // An exact list: m0 and m1 do not come back, and the rest arrives once each in queue order.
    EXPECT_EQ(second, (std::vector<std::string>{"m2", "m3", "m4"}));
}

TEST(RocketConsumer, ClusteringSplitsTheQueues) {
    fakerocket::FakeRocket fake;
    fake.CreateTopic("c", 4);
    Received got1, got2;
    rocketmq::PushConsumer one(FastOptions(fake, "cg")), two(FastOptions(fake, "cg"));
    one.Subscribe("c", [&](const rocketmq::Message& m) {
        got1.Add(m.body);
        return true;
    });
    two.Subscribe("c", [&](const rocketmq::Message& m) {
        got2.Add(m.body);
        return true;
    });
    one.Start();
    // Alone in the group, the first consumer must own all four queues. Waiting for this makes the
    // later drop to two a real handover.
    ASSERT_TRUE(WaitFor([&] { return one.AssignedQueues().size() == 4; }));
    two.Start();
    // Both sizes are checked together, because during the handover one consumer may already have
    // given up queues that the other has not taken yet.
    ASSERT_TRUE(
        WaitFor([&] { return one.AssignedQueues().size() == 2 && two.AssignedQueues().size() == 2; }));
    auto a = one.AssignedQueues(), b = two.AssignedQueues();
    std::set<std::string> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    // Two queues each and four different ones in total mean that no queue is owned twice; an
    // overlap would leave the set smaller.
    EXPECT_EQ(all.size(), 4u);

    // Messages are sent only after the split has settled, so no queue changes hands while its
    // messages are being handled.
    auto producer = queue::RegisterRocketMqProducer({fake.NameServerAddress()}, "g", 0);
    std::multiset<std::string> want;
    for (int i = 0; i < 20; ++i) {
        producer->SendMsg("c", "c" + std::to_string(i), "");
        want.insert("c" + std::to_string(i));
    }
    ASSERT_TRUE(WaitFor([&] { return got1.Get().size() + got2.Get().size() >= 20; }));
    one.Shutdown();
    two.Shutdown();
    auto merged = got1.Get();
    auto more = got2.Get();
    merged.insert(more.begin(), more.end());
    EXPECT_EQ(merged, want) << "each message to one consumer of the group";
    // The 20 messages spread evenly over four queues, five to each, so the two queues of a
    // consumer hold 10. This relies on the producer taking the queues in turn.
    EXPECT_EQ(got1.Get().size(), 10u);
}

// Captures the lines of the default logger.
class CaptureLog {
public:
    CaptureLog() : old_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture",
                                                       std::make_shared<spdlog::sinks::ostream_sink_mt>(os_));
        // Only the message text is written, without time or level, so that lines can be compared
        // exactly.
        logger->set_pattern("%v");
        spdlog::set_default_logger(logger);
    }
    // The capturing logger writes into os_, so it must stop being the default before os_ is
    // destroyed.
    ~CaptureLog() { spdlog::set_default_logger(old_); }
    // Returns the lines written since the last call and empties the buffer, so each case sees only
    // its own output.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        std::istringstream in(os_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        os_.str("");
        return out;
    }

private:
    std::ostringstream os_;
    std::shared_ptr<spdlog::logger> old_;
};

TEST(RocketLogger, LevelIsMatchedByEquality) {
    // Calls each method in a fixed order, which the expected lists below follow: debug, error,
    // fatal, info, level, path, warn.
    auto all = [](queue::RocketMqLogger& l) {
        l.Debug("d", {});
        l.Error("e", {});
        l.Fatal("f", {{"k", "v"}});
        l.Info("i", {});
        l.Level("lv");
        l.OutputPath("/p");
        l.Warning("w", {});
        l.Info("", {});  // silent whatever the level
    };
    const std::string p = "[queue] [rocket_mq] ";
    struct Case {
        const char* level;
        std::vector<std::string> lines;
    };
    // The setting is no threshold: "info" lets through the info line but not the warning or the
    // errors. Level and OutputPath write under every setting, even "close". "DEBUG" matches
    // nothing, since case counts.
    const Case cases[] = {
        {"debug", {p + "[debug] d", p + "[level] lv", p + "[path] /p"}},
        {"info", {p + "[info] i", p + "[level] lv", p + "[path] /p"}},
        {"warn", {p + "[level] lv", p + "[path] /p", p + "[warn] w"}},
        {"error", {p + "[error] e", p + "[level] lv", p + "[path] /p"}},
        {"fatal", {p + "[fatal] f", p + "[level] lv", p + "[path] /p"}},
        {"all",
         {p + "[debug] d", p + "[error] e", p + "[fatal] f", p + "[info] i", p + "[level] lv",
          p + "[path] /p", p + "[warn] w"}},
        {"close", {p + "[level] lv", p + "[path] /p"}},
        {"DEBUG", {p + "[level] lv", p + "[path] /p"}},
    };
    CaptureLog capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        queue::RocketMqLogger l;
        l.LevelLog = c.level;
        all(l);
        EXPECT_EQ(capture.Lines(), c.lines);
    }
    queue::RocketMqLogger l;
    l.LevelLog = "all";
    // Fields without a message still produce a line, though the fields themselves do not appear in
    // it.
    l.Info("", {{"only", "fields"}});
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{p + "[info] "});
}

TEST(RocketLogger, RewriteLogTakesTheSetting) {
    testsupport::WriteTestConfig("", "rmq_", "queue:\n  rocketmq:\n    logLevel: \"all\"\n");
    queue::rewriteLog();
    auto l = std::dynamic_pointer_cast<queue::RocketMqLogger>(rocketmq::GetLogger());
    // The cast gives null if another logger type is installed, so the test has to stop here before
    // l is used.
    ASSERT_TRUE(l);
    EXPECT_EQ(l->LevelLog, "all");
    EXPECT_EQ(l->Flag, "[rocket_mq]");
    // Without the setting, a further rewriteLog must replace "all" by the default "debug" and not
    // keep the earlier level.
    testsupport::WriteTestConfig("", "rmq_", "");
    queue::rewriteLog();
    EXPECT_EQ(std::dynamic_pointer_cast<queue::RocketMqLogger>(rocketmq::GetLogger())->LevelLog, "debug");
    // The client's logger is shared by the whole process, so the one installed here is taken out
    // before other tests run.
    rocketmq::SetLogger(nullptr);
}

TEST(RocketDriver, FactoryBuildsTheDriver) {
    fakerocket::FakeRocket fake;
    queue::RegisterRocketMqDriver();
    auto configure = [&](const std::string& rocketYaml) {
        // Drops instances made under the earlier settings, so that the next call builds from the
        // new ones. The text passed in needs an indent of four spaces to land under the rocketmq
        // key.
        queue::ResetInstances();
        testsupport::WriteTestConfig("", "rmq_",
                                     "queue:\n  driver: \"rocketmq\"\n  rocketmq:\n" + rocketYaml);
    };
    configure("    address: [\"" + fake.NameServerAddress() + "\"]\n    logLevel: \"close\"\n");
    EXPECT_EQ(queue::InstanceProducer()->SendMsg("f", "x", "").RunType, 1);
    EXPECT_NO_THROW(queue::InstanceConsumer());
    configure("    address: \"" + fake.NameServerAddress() + "\"\n");  // a single text is a list of one
    EXPECT_EQ(queue::InstanceProducer()->SendMsg("f", "y", "").Body, "y");
    // With no address at all, the producer and the consumer must both refuse to start.
    configure("    logLevel: \"close\"\n");
    EXPECT_EQ(ErrorOf([] { queue::InstanceProducer(); }), "queue rocketmq address is not support");
    EXPECT_THROW(queue::InstanceConsumer(), queue::ConfigFatal);
    configure("    address: [\"no-port\"]\n");
    EXPECT_THROW(queue::InstanceProducer(), queue::ConfigFatal);
    EXPECT_THROW(queue::InstanceConsumer(), queue::ConfigFatal);
    // The instances were built against this test's settings and its fake server, so they are
    // dropped before the fake goes away.
    queue::ResetInstances();
    rocketmq::SetLogger(nullptr);
}

}  // namespace
}  // namespace rocketmq_driver_test
