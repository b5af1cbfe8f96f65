/*
 * Checks how queue producers and consumers are built, cached and refused according to the
 * configuration, using a fake driver whose factories do no messaging. A test registers the fake,
 * calls Configure to drop the cached instances and write new settings, and only then asks for
 * instances. The counters are shared by the whole process, so the number of builds is judged by
 * difference. The last test swaps spdlog's default logger for an in-memory ring to see what
 * ProducerLog writes.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/factory/queue/queue.h"
#include "tests/support/env.h"

namespace queue_factory_test {
namespace {

struct FakeProducer : queue::MqProducer {
    queue::MqMsg SendByteMsg(const std::string&, std::string_view, const std::string&) override { return {}; }
};
struct FakeConsumer : queue::MqConsumer {
    void ListenReceiveMsgDo(const std::string&, queue::Handler) override {}
};

std::atomic<int> producersBuilt{0};
// Starts at -1 so that a retry value never passed on cannot look like the configured 5.
std::atomic<int> lastRetry{-1};

void RegisterFake() {
    queue::RegisterDriver("fake", {[](const std::string&, int retry) {
                                       ++producersBuilt;
                                       lastRetry = retry;
                                       return std::make_shared<FakeProducer>();
                                   },
                                   [](const std::string&) { return std::make_shared<FakeConsumer>(); }});
}

// Remembers the config file of the previous call and removes its directory first; on the first
// call there is nothing to remove. The instances are reset so that the next one is built from the
// new settings, not returned from the cache.
void Configure(const std::string& queueYaml) {
    static std::string last;
    if (!last.empty()) std::filesystem::remove_all(std::filesystem::path(last).parent_path());
    queue::ResetInstances();
    last = testsupport::WriteTestConfig("", "qf_", "queue:\n" + queueYaml);
}

TEST(QueueFactory, ProducerIsKeptPerGroup) {
    RegisterFake();
    Configure("  driver: \"fake\"\n  retry: 5\n");
    // Other tests in the same process may have built producers already, so only the increase
    // counts.
    int before = producersBuilt;
    auto a = queue::InstanceProducer();
    auto b = queue::InstanceProducer();
    EXPECT_EQ(a, b);
    EXPECT_EQ(producersBuilt - before, 1);
    EXPECT_EQ(lastRetry, 5);
    // Holding `a` keeps its address in use, so a different pointer really means a second object.
    EXPECT_NE(queue::NewProducer("other"), a);
}

TEST(QueueFactory, ConsumersFollowMultiConsumer) {
    RegisterFake();
    Configure("  driver: \"fake\"\n");  // multiComsumer defaults to true
    EXPECT_NE(queue::InstanceConsumer(), queue::InstanceConsumer());
    Configure("  driver: \"fake\"\n  multiComsumer: false\n");
    EXPECT_EQ(queue::InstanceConsumer(), queue::InstanceConsumer());
}

// Driver names are matched by exact case: "Fake" is refused although "fake" is registered. The
// `fatal` column says which exception type a row must raise.
TEST(QueueFactory, BadSettings) {
    RegisterFake();
    struct Case {
        const char* yaml;
        const char* want;
        bool fatal;
    } cases[] = {
        {"  driver: \"Fake\"\n", "queue driver is not support", true},
        {"  driver: \"\"\n", "queue driver is not support", true},
        {"  driver: \"fake\"\n  groupName: \"\"\n", "mq groupName is empty.", false},
    };
    for (const auto& c : cases) {
        Configure(c.yaml);
        // Side 0 is the producer and side 1 the consumer; both must refuse a setting with the same
        // type and text.
        for (int side = 0; side < 2; ++side) {
            try {
                if (side == 0)
                    queue::InstanceProducer();
                else
                    queue::InstanceConsumer();
                ADD_FAILURE() << c.yaml << " built an instance";
            } catch (const queue::ConfigFatal& e) {
                EXPECT_TRUE(c.fatal) << c.yaml;
                EXPECT_STREQ(e.what(), c.want);
            } catch (const queue::Error& e) {
                EXPECT_FALSE(c.fatal) << c.yaml;
                EXPECT_STREQ(e.what(), c.want);
            }
        }
    }
    // Nothing was recorded for the failures: a good setting builds afterwards.
    Configure("  driver: \"fake\"\n");
    EXPECT_NE(queue::InstanceProducer(), nullptr);
}

TEST(QueueLog, ProducerLogWritesOnlyErrors) {
    auto logs = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", logs));
    model::Context ctx = model::Context::Background();
    queue::ProducerLog(ctx, "mallsend_email", "{}", "");
    EXPECT_TRUE(logs->last_formatted().empty());
    queue::ProducerLog(ctx, "mallsend_email", "{\"a\":1}", "broker down");
    auto lines = logs->last_raw();
    // Restored before the ASSERT, which leaves the function on failure and would otherwise keep
    // the capture logger installed for later tests.
    spdlog::set_default_logger(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    EXPECT_EQ(std::string(lines[0].payload.begin(), lines[0].payload.end()), "[queue] 生产 [mallsend_email] 失败{\"a\":1}");
}

}  // namespace
}  // namespace queue_factory_test
