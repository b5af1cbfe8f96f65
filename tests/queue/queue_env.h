// Shared pieces of the queue tests: a librdkafka mock cluster for the test binary, the
// configuration of each driver, and a handler that records what it was given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/factory/queue/queue.h"

namespace queuetest {

// "host:port,..." of the mock cluster (started on first use, for the whole binary).
std::string MockBootstraps();
// Creates a topic of the mock cluster with the given partitions.
void MockTopic(const std::string& topic, int partitions);
// Makes the next n produce requests of the mock cluster fail with "topic authorization failed".
void MockFailProduce(int n);

// Points the configuration at a driver: "redis" (key prefix of its own, short claim idle time)
// or "kafka" (the mock cluster). `extra` is appended under `queue:`; `redisPort` other than 0
// is a Redis of the test's own.
void UseDriver(const std::string& driver, const std::string& extra = "", int redisPort = 0);
// The Redis key prefix of the current configuration.
const std::string& RedisPrefix();
// Deletes every Redis key under the prefixes handed out so far.
void CleanRedis();

// Polls the condition every 20 ms; false after the time limit.
bool Eventually(const std::function<bool()>& cond, int timeoutMs = 60000);

// Records bodies; optionally refuses some (the handler's verdict function).
class Recorder {
public:
    explicit Recorder(std::function<bool(const std::string&)> verdict = {}) : verdict_(std::move(verdict)) {}
    bool operator()(const std::string& body);
    queue::Handler Handler() {
        return [this](const std::string& b) { return (*this)(b); };
    }
    // Waits until pred(counts) holds; false after the time limit.
    bool WaitFor(const std::function<bool(const std::map<std::string, int>&)>& pred, int timeoutMs = 60000);
    std::map<std::string, int> Counts();
    std::vector<std::string> Order();

private:
    std::function<bool(const std::string&)> verdict_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, int> counts_;
    std::vector<std::string> order_;
};

// A consumer listening to a topic on its own thread until Stop.
class Listening {
public:
    Listening(const std::string& topic, queue::Handler handler);
    ~Listening();
    void Stop();

private:
    std::shared_ptr<queue::MqConsumer> consumer_;
    std::thread thread_;
};

}  // namespace queuetest
