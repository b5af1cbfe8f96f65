// The RocketMQ driver of the queue (`queue.driver` "rocketmq"), over the small remoting client
// in app/factory/queue/rocketmq/. Settings: `queue.rocketmq.address` (name servers, a list of
// "host:port") and `queue.rocketmq.logLevel` (the client's log level word, default "debug").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/factory/queue/queue.h"
#include "app/factory/queue/rocketmq/client.h"

namespace queue {

// One driver instance: a producer instance has only a producer, a consumer instance only a
// consumer.
class RocketMq : public MqProducer, public MqConsumer {
public:
    std::vector<std::string> endPoints;
    std::shared_ptr<rocketmq::Producer> producerIns;
    std::shared_ptr<rocketmq::PushConsumer> consumerIns;

    // "RocketMq producer not register" without a producer; the client's error as it is; a
    // stored message whose status is not success: "RocketMq producer send msg error status:<n>".
    MqMsg SendByteMsg(const std::string& topic, std::string_view body, const std::string& key) override;
    // Subscribes the topic and starts the consumer, then returns; messages arrive on the
    // client's threads. A handler's false leaves the message to be delivered again.
    void ListenReceiveMsgDo(const std::string& topic, Handler handler) override;
    void Stop() override;
};

// The registrations; Error on an invalid address list.
std::shared_ptr<RocketMq> RegisterRocketMqProducer(const std::vector<std::string>& addresses,
                                                   const std::string& group, int retry);
std::shared_ptr<RocketMq> RegisterRocketMqConsumer(const std::vector<std::string>& addresses,
                                                   const std::string& group);
// rewriteLog, then the registration; its error is raised as ConfigFatal.
std::shared_ptr<MqProducer> RegisterRocketProducerMust(const std::vector<std::string>& addresses,
                                                       const std::string& group, int retry);
std::shared_ptr<MqConsumer> RegisterRocketConsumerMust(const std::vector<std::string>& addresses,
                                                       const std::string& group);

// The client's logger: writes through the queue's Log, a level operation only when `LevelLog`
// equals its word ("debug", "info", "warn", "error", "fatal") or is "all"; "close" silences
// them; the fields are never written.
class RocketMqLogger : public rocketmq::Logger {
public:
    std::string Flag = "[rocket_mq]";
    std::string LevelLog = "debug";

    void Debug(const std::string& message, const rocketmq::Fields& fields) override;
    void Error(const std::string& message, const rocketmq::Fields& fields) override;
    void Fatal(const std::string& message, const rocketmq::Fields& fields) override;
    void Info(const std::string& message, const rocketmq::Fields& fields) override;
    void Level(const std::string& level) override;
    void OutputPath(const std::string& path) override;
    void Warning(const std::string& message, const rocketmq::Fields& fields) override;

private:
    void Write(const char* word, const std::string& message, const rocketmq::Fields& fields);
};

// Makes a RocketMqLogger with `queue.rocketmq.logLevel` the client's logger.
void rewriteLog();

// Puts the driver into the factory's table under "rocketmq".
void RegisterRocketMqDriver();

}  // namespace queue
