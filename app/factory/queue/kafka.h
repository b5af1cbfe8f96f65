// The Kafka driver (`queue.driver` "kafka") over librdkafka.
//
// A producer keeps one client for the process; a publish returns when the brokers acknowledged
// the message (its delivery report), or fails with the report's error. Each listener has its
// own consumer in the queue group; it commits a message's offset only after the handler
// returned true. A false result (or a handler exception) makes the listener go back to that
// offset and read the message again after a pause, so nothing is lost because a handler failed
// or the process stopped mid-message (delivery is at least once).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/factory/queue/queue.h"

namespace queue {

struct KafkaConfig {
    std::string ClientId;
    std::vector<std::string> Brokers;
    std::string GroupID;
    int32_t Partitions = 0;
    int16_t Replication = 0;
    std::string Version;
    std::string UserName;
    std::string Password;
};

// `queue.kafka.address` split at ","; throws ConfigFatal "queue kafka address is not support"
// when it is missing or empty.
std::vector<std::string> KafkaBrokers();

std::shared_ptr<MqProducer> NewKafkaProducer(const std::string& groupName);
std::shared_ptr<MqConsumer> NewKafkaConsumer(const std::string& groupName);

// Puts "kafka" into the factory's driver table.
void RegisterKafkaDriver();

}  // namespace queue
