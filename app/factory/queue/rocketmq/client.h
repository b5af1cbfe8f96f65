// A small RocketMQ client over the remoting protocol: route lookup at the name servers,
// synchronous sends to the master broker of a queue, and a push consumer built on long-polling
// pulls with clustering consumption and consumer offsets kept by the brokers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/factory/queue/rocketmq/remoting.h"

namespace rocketmq {

// ---- logging -----------------------------------------------------------------------------

using Fields = std::map<std::string, std::string>;

// The client's logger; process-wide, replaced with SetLogger.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void Debug(const std::string& message, const Fields& fields) = 0;
    virtual void Error(const std::string& message, const Fields& fields) = 0;
    virtual void Fatal(const std::string& message, const Fields& fields) = 0;
    virtual void Info(const std::string& message, const Fields& fields) = 0;
    virtual void Level(const std::string& level) = 0;
    virtual void OutputPath(const std::string& path) = 0;
    virtual void Warning(const std::string& message, const Fields& fields) = 0;
};

// Replaces the process-wide logger (none: the client logs nothing).
void SetLogger(std::shared_ptr<Logger> logger);
std::shared_ptr<Logger> GetLogger();

// ---- addresses and routes ----------------------------------------------------------------

// Every address must be "host:port" and the list must not be empty; Error otherwise.
void CheckNameServers(const std::vector<std::string>& addresses);

struct QueueData {
    std::string brokerName;
    int readQueueNums = 0;
    int writeQueueNums = 0;
    int perm = 0;  // 2 writable, 4 readable
};

struct BrokerData {
    std::string brokerName;
    std::map<int64_t, std::string> brokerAddrs;  // broker id (0 = master) -> address
};

struct TopicRoute {
    std::vector<QueueData> queueDatas;
    std::vector<BrokerData> brokerDatas;
    // The master's address of a broker; empty when the route lacks it.
    std::string MasterAddress(const std::string& brokerName) const;
};

// The name server's route body. Accepts the integer object keys some name servers write
// ({0:"host:port"}). Throws Error on a malformed body.
TopicRoute ParseTopicRoute(const std::string& body);

// Asks the name servers in turn until one answers.
class NameServerClient {
public:
    NameServerClient(std::vector<std::string> addresses, int timeoutMs);
    // Throws Error; a topic the name servers don't know gives an error with code TopicNotExist.
    TopicRoute GetRoute(const std::string& topic);

private:
    std::vector<std::string> addresses_;
    int timeoutMs_;
    std::mutex mu_;
    size_t current_ = 0;
    std::vector<std::unique_ptr<Connection>> conns_;
};

// Connections to brokers by address, shared by the calls of one producer or consumer.
class BrokerConnections {
public:
    explicit BrokerConnections(int connectTimeoutMs) : connectTimeoutMs_(connectTimeoutMs) {}
    Connection& Get(const std::string& address);
    void AbortAll();

private:
    int connectTimeoutMs_;
    std::mutex mu_;
    std::map<std::string, std::unique_ptr<Connection>> conns_;
};

// An answer with a code that the caller did not expect.
class BrokerError : public Error {
public:
    BrokerError(int code, const std::string& remark)
        : Error("CODE: " + std::to_string(code) + " DESC: " + remark), code(code) {}
    int code;
};

// ---- messages ----------------------------------------------------------------------------

struct Message {
    std::string topic;
    std::string body;
    std::string msgId;
    int queueId = 0;
    int64_t queueOffset = 0;
    int reconsumeTimes = 0;
    int64_t bornTimestamp = 0;
    int64_t storeTimestamp = 0;
    std::map<std::string, std::string> properties;
};

// The messages of a pull answer's body, in order. Throws Error on a malformed body.
std::vector<Message> DecodeMessages(const std::string& body);

// Message properties as sent: key \x01 value \x02 ...
std::string EncodeProperties(const std::map<std::string, std::string>& properties);
std::map<std::string, std::string> DecodeProperties(std::string_view text);

// ---- producer ----------------------------------------------------------------------------

enum class SendStatus { SendOK = 0, FlushDiskTimeout = 1, FlushSlaveTimeout = 2, SlaveNotAvailable = 3 };

struct SendResult {
    SendStatus status = SendStatus::SendOK;
    std::string msgId;
    std::string brokerName;
    int queueId = 0;
    int64_t queueOffset = 0;
};

struct ProducerOptions {
    std::vector<std::string> nameServers;
    std::string group = "DEFAULT_PRODUCER";
    int retries = 2;  // further attempts after a failed one; 0 or less: none
    int timeoutMs = 3000;
};

class Producer {
public:
    explicit Producer(ProducerOptions options);  // checks the addresses (Error)
    ~Producer();
    void Start();
    void Shutdown();
    // One message, synchronously. Throws Error when every attempt failed; a stored message
    // comes back with the broker's status.
    SendResult SendSync(const std::string& topic, const std::string& body);
    int Retries() const { return options_.retries; }

private:
    struct TopicQueues;
    std::shared_ptr<TopicQueues> Queues(const std::string& topic, bool refresh);

    ProducerOptions options_;
    NameServerClient nameServer_;
    BrokerConnections brokers_;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<TopicQueues>> routes_;
    std::atomic<bool> started_{false};
};

// ---- push consumer -----------------------------------------------------------------------

// True when the message was handled; false leaves it to be delivered again.
using MessageHandler = std::function<bool(const Message&)>;

struct ConsumerOptions {
    std::vector<std::string> nameServers;
    std::string group = "DEFAULT_CONSUMER";
    int timeoutMs = 3000;             // every call but the long poll
    int longPollMs = 15000;           // how long a broker may hold a pull without messages
    int rebalanceIntervalMs = 20000;  // route refresh, heartbeat and queue assignment
    int retryDelayMs = 1000;          // pause before a refused message is handed over again
    int pullBatch = 32;
};

class PushConsumer {
public:
    explicit PushConsumer(ConsumerOptions options);  // checks the addresses (Error)
    ~PushConsumer();
    // Every message of the topic goes to the handler (one topic, one handler).
    void Subscribe(const std::string& topic, MessageHandler handler);
    void Unsubscribe(const std::string& topic);
    // Starts the background work; starting a running consumer only takes in new topics.
    void Start();
    void Shutdown();
    const std::string& ClientId() const { return clientId_; }
    // The queues this consumer pulls now, as "topic/brokerName/queueId" (for tests and logs).
    std::vector<std::string> AssignedQueues();

private:
    struct Impl;
    std::string clientId_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rocketmq
