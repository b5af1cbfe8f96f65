/*
 * Prepares brokers and configuration for the queue tests and runs listeners in the background.
 * UseDriver writes a configuration with a new key prefix, drops the cached instances and registers
 * both drivers; for Kafka it points at an in-process mock cluster that is created on first use.
 * The prefixes pile up in a list until CleanRedis deletes their keys. Listening runs a consumer on
 * its own thread, and a Recorder used as its handler lets the test thread wait for what that
 * thread received.
 */
#include "tests/queue/queue_env.h"

#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/factory/queue/kafka.h"
#include "app/factory/queue/redis.h"
#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"

namespace queuetest {
namespace {

// The mock cluster needs a client handle to live in, so `rk` exists only to host it and sends
// nothing itself.
struct Mock {
    rd_kafka_t* rk = nullptr;
    rd_kafka_mock_cluster_t* cluster = nullptr;
    std::string bootstraps;
    Mock() {
        char err[512];
        rd_kafka_conf_t* conf = rd_kafka_conf_new();
        rk = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
        if (!rk) throw std::runtime_error(err);
        cluster = rd_kafka_mock_cluster_new(rk, 1);
        if (!cluster) throw std::runtime_error("no mock cluster");
        bootstraps = rd_kafka_mock_cluster_bootstraps(cluster);
    }
    // The cluster belongs to the handle, so it has to go first.
    ~Mock() {
        rd_kafka_mock_cluster_destroy(cluster);
        rd_kafka_destroy(rk);
    }
};

Mock& TheMock() {
    static Mock m;
    return m;
}

// Held by UseDriver and CleanRedis while they work on the prefix list and the config directory.
std::mutex prefixMu;
std::vector<std::string> prefixes;
std::string currentPrefix;
std::string lastConfigDir;

}  // namespace

std::string MockBootstraps() { return TheMock().bootstraps; }

// The replication factor is 1 because the cluster has a single broker.
void MockTopic(const std::string& topic, int partitions) {
    rd_kafka_mock_topic_create(TheMock().cluster, topic.c_str(), partitions, 1);
}

// Each push queues one error for the next produce request, so n pushes fail n requests.
void MockFailProduce(int n) {
    for (int i = 0; i < n; ++i)
        rd_kafka_mock_push_request_errors(TheMock().cluster, 0 /* Produce */, 1,
                                          RD_KAFKA_RESP_ERR_TOPIC_AUTHORIZATION_FAILED);
}

void UseDriver(const std::string& driver, const std::string& extra, int redisPort) {
    std::lock_guard lock(prefixMu);
    currentPrefix = testsupport::UniqueName("qt_") + ":";
    prefixes.push_back(currentPrefix);
    std::string yaml = "queue:\n  driver: \"" + driver + "\"\n  groupName: \"tarvo\"\n";
    yaml += "  redis:\n    address: \"127.0.0.1:" +
            std::to_string(redisPort ? redisPort : testsupport::TestRedisPort()) +
            "\"\n    claimIdleMs: 300\n    maxDeliveries: 3\n";
    // MockBootstraps is evaluated for the "kafka" driver only, so Redis tests never start the mock
    // cluster.
    yaml += "  kafka:\n    address: \"" + (driver == "kafka" ? MockBootstraps() : std::string("127.0.0.1:1")) +
            "\"\n    sessionTimeoutMs: 6000\n";
    // Appended last and as it is, so `extra` must bring its own two-space indentation to land
    // under `queue:`.
    yaml += extra;
    if (!lastConfigDir.empty()) std::filesystem::remove_all(lastConfigDir);
    std::string path = testsupport::WriteTestConfig("", currentPrefix, yaml);
    lastConfigDir = std::filesystem::path(path).parent_path();
    queue::ResetInstances();
    queue::RegisterRedisDriver();
    queue::RegisterKafkaDriver();
}

const std::string& RedisPrefix() { return currentPrefix; }

// This pool has no prefix of its own, since the listed prefixes are already part of the full key
// names. It connects to the shared test Redis, not to a port given to UseDriver.
void CleanRedis() {
    std::lock_guard lock(prefixMu);
    redisservice::Options o;
    o.port = testsupport::TestRedisPort();
    redisservice::Pool pool(o);
    for (const auto& p : prefixes) {
        auto keys = pool.Command("KEYS", p + "*");
        for (const auto& k : keys.elements) pool.Command("DEL", k.str);
    }
    if (!lastConfigDir.empty()) std::filesystem::remove_all(lastConfigDir);
}

// The condition is tested before the clock, so it is evaluated at least once even with a limit of
// 0.
bool Eventually(const std::function<bool()>& cond, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Recorder::operator()(const std::string& body) {
    // Runs without the lock, so a slow verdict does not block readers. The body is recorded
    // afterwards, so a waiter that sees the count knows the verdict has been reached.
    bool ok = verdict_ ? verdict_(body) : true;
    {
        std::lock_guard lock(mu_);
        ++counts_[body];
        order_.push_back(body);
    }
    cv_.notify_all();
    return ok;
}

bool Recorder::WaitFor(const std::function<bool(const std::map<std::string, int>&)>& pred, int timeoutMs) {
    // The predicate may look at more than the counts (Redis state): checked at every handler
    // call and every 50 ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mu_);
    // The predicate runs with `mu_` held, so it must not call Counts() or Order() on the same
    // recorder: the mutex is not recursive.
    while (!pred(counts_)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

std::map<std::string, int> Recorder::Counts() {
    std::lock_guard lock(mu_);
    return counts_;
}

std::vector<std::string> Recorder::Order() {
    std::lock_guard lock(mu_);
    return order_;
}

Listening::Listening(const std::string& topic, queue::Handler handler) : consumer_(queue::InstanceConsumer()) {
    thread_ = std::thread([c = consumer_, topic, h = std::move(handler)] {
        // An exception leaving a thread function would end the whole test program, so it is turned
        // into a test failure.
        try {
            c->ListenReceiveMsgDo(topic, h);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "listener of " << topic << " failed: " << e.what();
        }
    });
}

Listening::~Listening() { Stop(); }

// May be called again, as the destructor does after an explicit Stop: once joined, the thread is
// no longer joinable. The consumer is stopped first, or the join would not return.
void Listening::Stop() {
    consumer_->Stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace queuetest
