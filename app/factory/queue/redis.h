// The Redis-streams driver (`queue.driver` "redis"): each topic is a stream of that name (with
// the Redis key prefix), each listener a consumer of the group named after the queue group.
// Entries carry the fields "id" (the send's key) and "data" (the body).
//
// Entries a listener took but did not acknowledge (a handler that returned false, a process
// that died mid-message) are claimed again by a listener of the group once they have been idle
// for `queue.redis.claimIdleMs` and delivered again; after `queue.redis.maxDeliveries`
// deliveries an entry is moved to the stream "<topic>.dead" and acknowledged, with an error
// line. Trimming keeps about 10,000 entries but never drops one that a group has not yet
// acknowledged.
#pragma once

#include <memory>
#include <string>

#include "app/factory/queue/queue.h"

namespace queue {

struct RedisMqOptions {
    std::string address;  // "host:port"
    std::string socket;   // a Unix socket of a local server: set, the address is not connected to
    int db = 0;
    std::string password;
    int timeout = 0;      // shown in the consumer's connection line
    std::string prefix;   // key prefix of the streams
    int claimIdleMs = 60000;
    int maxDeliveries = 5;
    int blockMs = 1000;   // longest wait of one read; bounds how long Stop takes
};

// The settings `queue.redis.address`, `.socket`, `.db`, `.pass`, `.timeout`, `.claimIdleMs`,
// `.maxDeliveries` and the key prefix (`queue.redis.prefix`, else `redis.default.prefix`).
// Throws ConfigFatal "queue redis address is not support" when the address is empty.
RedisMqOptions RedisMqOptionsFromConfig();

// Builds the client and makes it the process-wide instance that every Redis producer and
// consumer works on. `group` is the consumer group; `retry` is not used.
std::shared_ptr<MqProducer> RegisterRedisMqProducer(const RedisMqOptions& options, const std::string& group,
                                                    int retry);
std::shared_ptr<MqConsumer> RegisterRedisMqConsumer(const RedisMqOptions& options, const std::string& group);

// Puts "redis" into the factory's driver table.
void RegisterRedisDriver();

}  // namespace queue
