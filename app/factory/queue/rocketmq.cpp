/*
 * Adapts the RocketMQ client to the queue's producer and consumer interfaces and sends the
 * client's log lines through the queue's Log. RegisterRocketMqDriver fills the driver table with
 * two factories; each reads the name server list, installs the logger and builds an object that
 * holds either a producer or a consumer. Errors from building, sending, subscribing and starting
 * change from rocketmq::Error to queue::Error here, and the two Must functions raise those from
 * building as ConfigFatal. A producer is started while it is built, a consumer only by
 * ListenReceiveMsgDo, once it has a topic to pull.
 */
#include "app/factory/queue/rocketmq.h"

#include "utility/cfgutil/cfgutil.h"

namespace queue {

MqMsg RocketMq::SendByteMsg(const std::string& topic, std::string_view body, const std::string&) {
    if (!producerIns) throw queue::Error("RocketMq producer not register");
    rocketmq::SendResult result;
    try {
        result = producerIns->SendSync(topic, std::string(body));
    } catch (const rocketmq::Error& e) {
        throw queue::Error(e.what());
    }
    // Any status but SendOK still means that the broker stored the message. With FlushDiskTimeout
    // the caller gets "status:1", and sending the body again may deliver it twice.
    if (result.status != rocketmq::SendStatus::SendOK)
        throw queue::Error("RocketMq producer send msg error status:" +
                           std::to_string(static_cast<int>(result.status)));
    MqMsg msg;
    msg.RunType = 1;
    msg.Topic = topic;
    msg.MsgId = result.msgId;
    msg.Body = std::string(body);
    return msg;
}

void RocketMq::ListenReceiveMsgDo(const std::string& topic, Handler handler) {
    if (!consumerIns) throw queue::Error("RocketMq consumer not register");
    try {
        consumerIns->Subscribe(
            topic, [handler = std::move(handler)](const rocketmq::Message& m) { return handler(m.body); });
    } catch (const rocketmq::Error& e) {
        throw queue::Error(e.what());
    }
    // Subscribe comes first so that the first pass of the client's service thread already sees the
    // topic. Start throws on a consumer that was shut down, and the subscription is then taken
    // back.
    try {
        consumerIns->Start();
    } catch (const rocketmq::Error& e) {
        consumerIns->Unsubscribe(topic);
        throw queue::Error(e.what());
    }
}

void RocketMq::Stop() {
    // Returns after the client's threads have ended, so a running handler is waited for. A handler
    // must not call this, as it would wait for its own thread.
    if (consumerIns) consumerIns->Shutdown();
}

std::shared_ptr<RocketMq> RegisterRocketMqProducer(const std::vector<std::string>& addresses,
                                                   const std::string& group, int retry) {
    rocketmq::ProducerOptions options;
    options.nameServers = addresses;
    // Counts further attempts: 3 allows four sends in all, while 0 or a negative value allows one.
    options.retries = retry > 0 ? retry : 0;
    if (!group.empty()) options.group = group;
    auto mq = std::make_shared<RocketMq>();
    try {
        mq->producerIns = std::make_shared<rocketmq::Producer>(std::move(options));
        mq->producerIns->Start();
    } catch (const rocketmq::Error& e) {
        throw queue::Error(e.what());
    }
    mq->endPoints = addresses;
    return mq;
}

std::shared_ptr<RocketMq> RegisterRocketMqConsumer(const std::vector<std::string>& addresses,
                                                   const std::string& group) {
    rocketmq::ConsumerOptions options;
    options.nameServers = addresses;
    if (!group.empty()) options.group = group;
    auto mq = std::make_shared<RocketMq>();
    try {
        mq->consumerIns = std::make_shared<rocketmq::PushConsumer>(std::move(options));
    } catch (const rocketmq::Error& e) {
        throw queue::Error(e.what());
    }
    mq->endPoints = addresses;
    return mq;
}

std::shared_ptr<MqProducer> RegisterRocketProducerMust(const std::vector<std::string>& addresses,
                                                       const std::string& group, int retry) {
    // Installed before the client is built, so that messages from its construction already obey
    // the configured level.
    rewriteLog();
    try {
        return RegisterRocketMqProducer(addresses, group, retry);
    } catch (const queue::Error& e) {
        throw ConfigFatal(e.what());
    }
}

std::shared_ptr<MqConsumer> RegisterRocketConsumerMust(const std::vector<std::string>& addresses,
                                                       const std::string& group) {
    rewriteLog();
    try {
        return RegisterRocketMqConsumer(addresses, group);
    } catch (const queue::Error& e) {
        throw ConfigFatal(e.what());
    }
}

void RocketMqLogger::Write(const char* word, const std::string& message, const rocketmq::Fields& fields) {
    if (LevelLog == "close" || (message.empty() && fields.empty())) return;
    // Levels are compared as words, not ranked: "warn" lets warnings through but drops errors and
    // fatals.
    if (LevelLog != word && LevelLog != "all") return;
    Log(PackageContext(), Flag + " [" + word + "] " + message);
}

void RocketMqLogger::Debug(const std::string& message, const rocketmq::Fields& fields) {
    Write("debug", message, fields);
}
void RocketMqLogger::Error(const std::string& message, const rocketmq::Fields& fields) {
    Write("error", message, fields);
}
void RocketMqLogger::Fatal(const std::string& message, const rocketmq::Fields& fields) {
    Write("fatal", message, fields);
}
void RocketMqLogger::Info(const std::string& message, const rocketmq::Fields& fields) {
    Write("info", message, fields);
}
void RocketMqLogger::Warning(const std::string& message, const rocketmq::Fields& fields) {
    Write("warn", message, fields);
}
// Level and OutputPath bypass Write, so their lines appear even when LevelLog is "close".
void RocketMqLogger::Level(const std::string& level) { Log(PackageContext(), Flag + " [level] " + level); }
void RocketMqLogger::OutputPath(const std::string& path) { Log(PackageContext(), Flag + " [path] " + path); }

void rewriteLog() {
    auto logger = std::make_shared<RocketMqLogger>();
    std::string level;
    try {
        level = cfgutil::Get("queue.rocketmq.logLevel");
    } catch (const cfgutil::ConfigError&) {
        // an unreadable file keeps the default level; the factory reports the file itself
    }
    // An empty setting must not overwrite "debug", since an empty LevelLog would match no word and
    // silence the client.
    if (!level.empty()) logger->LevelLog = level;
    rocketmq::SetLogger(std::move(logger));
}

void RegisterRocketMqDriver() {
    Driver d;
    d.producer = [](const std::string& groupName, int retry) -> std::shared_ptr<MqProducer> {
        auto addresses = cfgutil::GetStrings("queue.rocketmq.address");
        if (addresses.empty()) throw ConfigFatal("queue rocketmq address is not support");
        return RegisterRocketProducerMust(addresses, groupName, retry);
    };
    d.consumer = [](const std::string& groupName) -> std::shared_ptr<MqConsumer> {
        // An empty list without a ConfigError passes on to the client's own address check, whose
        // error comes out as ConfigFatal.
        std::vector<std::string> addresses;
        try {
            addresses = cfgutil::GetStrings("queue.rocketmq.address");
        } catch (const cfgutil::ConfigError&) {
            throw queue::Error("queue.rocketmq.address is empty.");
        }
        return RegisterRocketConsumerMust(addresses, groupName);
    };
    RegisterDriver("rocketmq", std::move(d));
}

}  // namespace queue
