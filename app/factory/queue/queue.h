// The message queue behind two small interfaces, a producer and a consumer, and the factory
// that builds the configured driver (`queue.driver`: "kafka", "redis" or "rocketmq") for a
// group name and keeps it for the life of the process.
//
//   auto producer = queue::InstanceProducer();            // one per process and group
//   producer->SendByteMsg("mallsend_email", json, "");     // throws queue::Error on failure
//
//   auto consumer = queue::InstanceConsumer();
//   consumer->ListenReceiveMsgDo("mallsend_email", [](const std::string& body) {
//       return handle(body);   // true: handled (acknowledge); false: not handled
//   });
//
// Drivers put themselves into the factory's driver table with RegisterDriver (called from the
// composition root, internal/inject.cpp). Driver code lives next to this header
// (app/factory/queue/<driver>.h/.cpp) and keeps its client library's headers in its .cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/model/context.h"

namespace queue {

// An error a queue operation reports to its caller: a publish that failed, a listener that
// could not start, an empty group name ("mq groupName is empty.").
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A configuration that cannot work (an unknown driver, a missing broker address). It is
// raised rather than reported: it aborts the operation that asked for the instance, and at the
// start of the worker command it ends the process.
class ConfigFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One message. Only the RocketMQ producer fills the record it returns (run type, topic,
// message id and body); the other drivers return an empty one.
struct MqMsg {
    int RunType = 0;  // 1 on a record of a message the broker accepted (RocketMQ)
    std::string Topic;
    std::string MsgId;
    int64_t Offset = 0;
    int32_t Partition = 0;
    std::chrono::system_clock::time_point Timestamp{};
    std::string Body;  // bytes

    const std::string& BodyString() const { return Body; }
};

class MqProducer {
public:
    virtual ~MqProducer() = default;
    // Publishes one message; returns when the broker has it. Throws Error on failure.
    virtual MqMsg SendByteMsg(const std::string& topic, std::string_view body, const std::string& key) = 0;
    // The same with a text body.
    MqMsg SendMsg(const std::string& topic, std::string_view body, const std::string& key) {
        return SendByteMsg(topic, body, key);
    }
};

// Gets one message body; true when the message was handled (it may be acknowledged), false
// when it was not (the driver delivers it again later where it can).
using Handler = std::function<bool(const std::string& body)>;

class MqConsumer {
public:
    virtual ~MqConsumer() = default;
    // Subscribes to one topic and gives each message body to the handler, one message after
    // the other. The Kafka and Redis-streams drivers do not return unless they fail at the
    // start (Error) or Stop is called; the RocketMQ driver returns once its subscription runs.
    virtual void ListenReceiveMsgDo(const std::string& topic, Handler handler) = 0;
    // Asks every listener of this consumer to finish: a listener that is waiting for messages
    // returns soon, one that is inside its handler returns after the handler. Messages not
    // yet acknowledged stay with the broker. Used by orderly shut-down and tests.
    virtual void Stop() {}
};

// One driver of the factory: builds a producer for a group (with the `queue.retry` value) and
// a consumer for a group. Either may throw ConfigFatal for a setting it cannot work with.
struct Driver {
    std::function<std::shared_ptr<MqProducer>(const std::string& groupName, int retry)> producer;
    std::function<std::shared_ptr<MqConsumer>(const std::string& groupName)> consumer;
};

// Puts a driver into the table under its `queue.driver` name (replacing one of that name).
void RegisterDriver(const std::string& name, Driver driver);

// NewProducer / NewConsumer with the value of `queue.groupName` (default "tarvo").
std::shared_ptr<MqProducer> InstanceProducer();
std::shared_ptr<MqConsumer> InstanceConsumer();

// The producer of the group, built on first request and kept for the process. Throws Error
// "mq groupName is empty." for an empty name and ConfigFatal "queue driver is not support"
// for a driver name that is not in the table (compared exactly).
std::shared_ptr<MqProducer> NewProducer(const std::string& groupName);
// A consumer of the group: with `queue.multiComsumer` true (default) a new one for every call,
// with false one per group. Errors as NewProducer.
std::shared_ptr<MqConsumer> NewConsumer(const std::string& groupName);

// Forgets every producer and consumer built so far (tests; the instances themselves live on
// while someone holds them).
void ResetInstances();

// The queue's logger (named "queue").
// An error line "生产 [<topic>] 失败" followed by the message, when `err` is not empty.
void ProducerLog(model::Context& ctx, std::string_view topic, std::string_view message, std::string_view err);
// A fatal line "<text>:<err>"; ends the process.
[[noreturn]] void FatalLog(model::Context& ctx, std::string_view text, std::string_view err);
// A plain line.
void Log(model::Context& ctx, std::string_view text);

// The package context: a background context of its own for the factory's configuration reads
// and the drivers' log lines.
model::Context& PackageContext();

}  // namespace queue
