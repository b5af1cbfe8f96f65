/*
 * Sends messages synchronously to RocketMQ brokers, spreading them over a topic's writable queues.
 * SendSync asks Queues for the topic's queue list, picks a queue by a running counter, and sends
 * through the connection that brokers_ gives for that queue's address. A failed attempt leads to
 * another one with a freshly fetched route and, where possible, a different broker. The route
 * cache is shared between threads under mu_, while the lists in it are handed out as shared
 * pointers. Start must come before the first send.
 */
#include <chrono>

#include "app/factory/queue/rocketmq/client.h"

namespace rocketmq {

namespace {

// Topic whose route a producer borrows for a topic the name servers don't know yet: the
// broker creates the topic on the first message when it allows automatic creation.
constexpr const char* kAutoCreateTopic = "TBW102";
constexpr int kRouteTtlMs = 30000;

// Steady clock, so a change of the system time neither expires cached routes early nor keeps them
// too long.
int64_t RouteNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Warn(const std::string& message, const Fields& fields) {
    if (auto l = GetLogger()) l->Warning(message, fields);
}

}  // namespace

struct Producer::TopicQueues {
    struct Queue {
        std::string brokerName;
        std::string address;
        int queueId = 0;
    };
    std::vector<Queue> queues;
    int64_t fetchedAt = 0;
    // Atomic because concurrent senders share one list and each advances it without holding mu_.
    std::atomic<uint32_t> next{0};
};

// The comma expression runs the check before the options are moved from. Later initialisers read
// options_, not the emptied parameter, so options_ has to be declared before nameServer_ and
// brokers_.
Producer::Producer(ProducerOptions options)
    : options_((CheckNameServers(options.nameServers), std::move(options))),
      nameServer_(options_.nameServers, options_.timeoutMs),
      brokers_(options_.timeoutMs) {
    // A negative count would skip the send loop entirely; 0 still gives one attempt.
    if (options_.retries < 0) options_.retries = 0;
}

Producer::~Producer() { Shutdown(); }

void Producer::Start() { started_ = true; }

void Producer::Shutdown() {
    // The exchange lets only one caller abort the connections, so the destructor can follow an
    // explicit Shutdown.
    if (started_.exchange(false)) brokers_.AbortAll();
}

std::shared_ptr<Producer::TopicQueues> Producer::Queues(const std::string& topic, bool refresh) {
    {
        // The lock is released before the name server is asked, so a slow lookup doesn't hold up
        // senders with a cached route.
        std::lock_guard lock(mu_);
        auto it = routes_.find(topic);
        if (it != routes_.end() && !refresh && RouteNowMs() - it->second->fetchedAt < kRouteTtlMs)
            return it->second;
    }
    TopicRoute route;
    try {
        route = nameServer_.GetRoute(topic);
    } catch (const BrokerError& e) {
        if (e.code != ResponseCode::TopicNotExist) throw;
        route = nameServer_.GetRoute(kAutoCreateTopic);
    }
    auto queues = std::make_shared<TopicQueues>();
    for (const auto& q : route.queueDatas) {
        // Only queues with the write bit count: perm 6 passes (6 & 2 is 2), perm 4 doesn't.
        if ((q.perm & 2) == 0) continue;
        auto address = route.MasterAddress(q.brokerName);
        if (address.empty()) continue;
        // Expands a count into ids: writeQueueNums 4 yields queues 0 to 3 on this broker.
        for (int i = 0; i < q.writeQueueNums; ++i) queues->queues.push_back({q.brokerName, address, i});
    }
    // Thrown before the cache is touched, so an earlier entry stays in place.
    if (queues->queues.empty()) throw Error("no writable queue for topic " + topic);
    queues->fetchedAt = RouteNowMs();
    std::lock_guard lock(mu_);
    // Threads that fetched at the same time overwrite each other; senders still using a replaced
    // list keep it alive through their pointer.
    routes_[topic] = queues;
    return queues;
}

SendResult Producer::SendSync(const std::string& topic, const std::string& body) {
    if (!started_) throw Error("producer is not started");
    if (topic.empty()) throw Error("topic is empty");
    std::string lastBroker;
    std::string lastError;
    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        try {
            auto queues = Queues(topic, attempt > 0);
            auto n = queues->queues.size();
            auto start = queues->next.fetch_add(1);
            const TopicQueues::Queue* q = &queues->queues[start % n];
            // Walks on from the chosen queue until the broker differs from the one that just
            // failed. With queues a0, a1, b0, b1, start 0 and last broker a, it stops at b0. If
            // one broker has all the queues, the loop ends after n steps and that broker is used
            // again.
            for (size_t i = 0; i < n && q->brokerName == lastBroker; ++i)
                q = &queues->queues[(start + i) % n];
            lastBroker = q->brokerName;

            Command req;
            req.code = RequestCode::SendMessage;
            req.extFields = {{"producerGroup", options_.group},
                             {"topic", topic},
                             {"defaultTopic", kAutoCreateTopic},
                             {"defaultTopicQueueNums", "4"},
                             {"queueId", std::to_string(q->queueId)},
                             {"sysFlag", "0"},
                             {"bornTimestamp", std::to_string(WallMs())},
                             {"flag", "0"},
                             {"properties", EncodeProperties({{"WAIT", "true"}})},
                             {"reconsumeTimes", "0"},
                             {"unitMode", "false"},
                             {"batch", "false"}};
            req.body = body;
            Command answer = brokers_.Get(q->address).Invoke(std::move(req), options_.timeoutMs);
            SendResult result;
            // The flush and slave statuses are returned to the caller as results and not retried;
            // other codes are thrown.
            switch (answer.code) {
                case ResponseCode::Success:
                    result.status = SendStatus::SendOK;
                    break;
                case ResponseCode::FlushDiskTimeout:
                    result.status = SendStatus::FlushDiskTimeout;
                    break;
                case ResponseCode::FlushSlaveTimeout:
                    result.status = SendStatus::FlushSlaveTimeout;
                    break;
                case ResponseCode::SlaveNotAvailable:
                    result.status = SendStatus::SlaveNotAvailable;
                    break;
                default:
                    throw BrokerError(answer.code, answer.remark);
            }
            result.msgId = answer.Ext("msgId");
            result.brokerName = q->brokerName;
            result.queueId = static_cast<int>(answer.ExtInt("queueId", q->queueId));
            result.queueOffset = answer.ExtInt("queueOffset");
            return result;
        } catch (const Error& e) {
            lastError = e.what();
            if (attempt < options_.retries)
                Warn("send failed, trying again", {{"topic", topic}, {"error", lastError}});
        }
    }
    throw Error("send to topic " + topic + " failed: " + lastError);
}

}  // namespace rocketmq
