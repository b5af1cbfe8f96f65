/*
 * Carries queue messages over Redis streams, using consumer groups for acknowledgement.
 * Registering a producer or consumer installs a shared core with the options, the group and a
 * connection pool; sends and listens look it up when called and fail if there is none. A publish
 * appends an entry and now and then trims old ones. A listener reads one new entry at a time and
 * acknowledges it if the handler accepts it. Otherwise the entry stays pending until a periodic
 * reclaim delivers it again or moves it to a dead-letter stream.
 */
#include "app/factory/queue/redis.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/guid.h"
#include "utility/logger.h"

namespace queue {
namespace {

using redisservice::Args;
using redisservice::Key;
using redisservice::Pool;
using redisservice::Reply;

constexpr int64_t kKeepEntries = 10000;  // about this many entries stay in a stream
constexpr int kTrimEvery = 100;          // publishes between two trim checks of one process

redisservice::Options PoolOptions(const RedisMqOptions& o, int poolSize, int commandTimeoutMs) {
    redisservice::Options p;
    // Splitting at the last colon leaves those inside a bracketed IPv6 address alone: "[::1]:6380"
    // gives port 6380 and, once the brackets are removed, the host "::1".
    size_t colon = o.address.rfind(':');
    std::string host = colon == std::string::npos ? o.address : o.address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    p.host = host;
    p.port = colon == std::string::npos ? 6379 : std::atoi(o.address.c_str() + colon + 1);
    p.socket = o.socket;
    p.db = o.db;
    p.password = o.password;
    p.prefix = o.prefix;
    p.poolSize = poolSize;
    p.commandTimeoutMs = commandTimeoutMs;
    return p;
}

// The field of a stream entry's field list ([k1, v1, k2, v2, ...]).
std::string Field(const Reply& fields, std::string_view name) {
    for (size_t i = 0; i + 1 < fields.elements.size(); i += 2)
        if (fields.elements[i].str == name) return fields.elements[i + 1].str;
    return {};
}

// "ms-seq" ids compare as pairs of numbers.
std::pair<uint64_t, uint64_t> ParseId(const std::string& id) {
    size_t dash = id.find('-');
    uint64_t ms = std::strtoull(id.c_str(), nullptr, 10);
    uint64_t seq = dash == std::string::npos ? 0 : std::strtoull(id.c_str() + dash + 1, nullptr, 10);
    return {ms, seq};
}

// The shared state of the process-wide instance: one pool for publishing and the short
// commands of the listeners.
struct Core {
    // Must stay declared before pool: the constructor builds the pool from this member, as its
    // parameter has been moved from by then.
    RedisMqOptions options;
    std::string group;
    std::shared_ptr<Pool> pool;
    std::atomic<int64_t> published{0};

    Core(RedisMqOptions o, std::string g)
        : options(std::move(o)), group(std::move(g)), pool(std::make_shared<Pool>(PoolOptions(options, 16, 5000))) {}

    // Trims the entries that every group of the stream has acknowledged, as far as the stream
    // is longer than kKeepEntries. A stream without groups is left alone: a group created later
    // starts at its first entry.
    void Trim(const std::string& topic) {
        // The length decides only whether to trim; how far is set by the groups. If one group was
        // last delivered 50-0 with 20-0 still pending, and another 35-0 with nothing pending,
        // their bounds are 20-0 and 35-0. The lower one wins, so entries from 20-0 on stay.
        Reply len = pool->Command("XLEN", Key{topic});
        if (len.integer <= kKeepEntries) return;
        Reply groups = pool->Command("XINFO", "GROUPS", Key{topic});
        if (groups.elements.empty()) return;
        std::optional<std::pair<uint64_t, uint64_t>> bound;
        std::string boundText;
        for (const auto& g : groups.elements) {
            std::string name = Field(g, "name");
            std::string last = Field(g, "last-delivered-id");
            std::string b = last;
            Reply pending = pool->Command("XPENDING", Key{topic}, name);
            // The summary form of XPENDING starts with the number of pending entries and the
            // smallest pending id.
            if (pending.elements.size() >= 2 && pending.elements[0].integer > 0) b = pending.elements[1].str;
            auto id = ParseId(b);
            if (!bound || id < *bound) {
                bound = id;
                boundText = b;
            }
        }
        // A group at 0-0 has read nothing yet, so no entry may go.
        if (!bound || *bound == std::pair<uint64_t, uint64_t>{0, 0}) return;
        // MINID drops only entries older than the oldest one some group still needs.
        pool->Command("XTRIM", Key{topic}, "MINID", "~", boundText);
    }

    void Publish(const std::string& topic, std::string_view body, const std::string& key) {
        if (topic.empty()) throw Error("RedisMq topic is empty");
        try {
            pool->Command("XADD", Key{topic}, "*", "id", key, "data", body);
        } catch (const redisservice::RedisError& e) {
            throw Error(e.what());
        }
        // fetch_add returns the old count, so the check falls on publish 1, 101, 201 and so on,
        // counted over all topics of this core.
        if (published.fetch_add(1) % kTrimEvery == 0) {
            // The entry is already in the stream, so a failed trim is only logged; throwing could
            // make the caller send the message twice.
            try {
                Trim(topic);
            } catch (const std::exception& e) {
                utility::Error(std::string("redis queue trim ") + topic + ": " + e.what());
            }
        }
    }
};

// Guards only the pointer. Callers work on their own copy, so a running listener keeps its core
// alive after Install has put a new one in place.
std::mutex currentMu;
std::shared_ptr<Core> current;

std::shared_ptr<Core> Current() {
    std::lock_guard lock(currentMu);
    return current;
}

std::shared_ptr<Core> Install(const RedisMqOptions& options, const std::string& group) {
    auto core = std::make_shared<Core>(options, group);
    std::lock_guard lock(currentMu);
    current = core;
    return core;
}

class RedisProducer : public MqProducer {
public:
    MqMsg SendByteMsg(const std::string& topic, std::string_view body, const std::string& key) override {
        auto core = Current();
        if (!core) throw Error("RedisMq is not registered");
        core->Publish(topic, body, key);
        return {};
    }
};

// Creates the group of the topic (and the stream) unless it is there; reading starts at the
// stream's first entry.
void CreateGroup(Core& core, const std::string& topic) {
    try {
        core.pool->Command("XGROUP", "CREATE", Key{topic}, core.group, "0", "MKSTREAM");
    } catch (const redisservice::RedisError& e) {
        std::string text = e.what();
        // Redis says that the group name already exists when an earlier run or another listener
        // created it, which is the normal case.
        if (text.find("exists") == std::string::npos)
            utility::Info("create group err: " + topic + " " + core.group + " " + text);
    }
}

// One running listener: its own connection for the blocking reads, its own consumer name.
class Listener {
public:
    // The reader's command timeout is 5 seconds longer than the block time, so a read that finds
    // nothing ends with Redis's nil answer and not with a client timeout. The stop flag is held by
    // reference, so its owner must outlive Run.
    Listener(std::shared_ptr<Core> core, std::string topic, Handler handler, const std::atomic<bool>& stop)
        : core_(std::move(core)),
          topic_(std::move(topic)),
          handler_(std::move(handler)),
          stop_(stop),
          reader_(PoolOptions(core_->options, 1, core_->options.blockMs + 5000)),
          consumer_(NewConsumerName()) {}

    void Run() {
        auto lastClaim = std::chrono::steady_clock::now();
        // Looking twice per idle period picks up overdue entries soon: 60000 gives a check every
        // 30000 ms. The floor of 10 matters for tiny values, as half of 1 is 0 and every pass
        // would reclaim.
        const auto claimEvery = std::chrono::milliseconds(std::max(core_->options.claimIdleMs / 2, 10));
        while (!stop_) {
            try {
                if (std::chrono::steady_clock::now() - lastClaim >= claimEvery) {
                    // Set before the call, so that a Reclaim that throws is not repeated on the
                    // very next pass.
                    lastClaim = std::chrono::steady_clock::now();
                    Reclaim();
                }
                // The ">" asks for entries never delivered to the group; pending ones come back
                // only through Reclaim.
                Reply r = reader_.Command("XREADGROUP", "GROUP", core_->group, consumer_, "COUNT", 1, "BLOCK",
                                          core_->options.blockMs, "STREAMS", Key{topic_}, ">");
                if (r.IsNil()) continue;
                for (const auto& stream : r.elements) {
                    if (stream.elements.size() < 2) continue;
                    for (const auto& entry : stream.elements[1].elements) Deliver(entry);
                }
            } catch (const std::exception& e) {
                utility::Error(std::string("redis queue read ") + topic_ + ": " + e.what());
                // A Redis that lost its data (a restart without persistence) has no group: make
                // it again and go on.
                if (std::string_view(e.what()).find("NOGROUP") != std::string_view::npos) {
                    try {
                        CreateGroup(*core_, topic_);
                        continue;
                    } catch (const std::exception&) {
                    }
                }
                // Waits about a second before the next read, in short steps so that Stop is
                // noticed.
                for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

private:
    static std::string NewConsumerName() { return utility::NewReqId().substr(0, 20); }

    // Gives one entry ([id, [fields]]) to the handler; acknowledges it when handled.
    void Deliver(const Reply& entry) {
        if (entry.elements.size() < 2 || entry.elements[1].type != Reply::Type::Array) {
            // The entry was trimmed away while pending: nothing left to deliver.
            if (!entry.elements.empty()) Ack(entry.elements[0].str);
            return;
        }
        const std::string& id = entry.elements[0].str;
        bool ok = false;
        try {
            ok = handler_(Field(entry.elements[1], "data"));
        } catch (const std::exception& e) {
            utility::Error(topic_ + " handler err:" + e.what());
        }
        // When the handler returned false or threw, or the process died in it, the entry stays
        // pending until Reclaim finds it idle long enough.
        if (ok) Ack(id);
    }

    void Ack(const std::string& id) { core_->pool->Command("XACK", Key{topic_}, core_->group, id); }

    // Takes over entries of the group that have waited longer than the idle time (under any
    // consumer name, this one's included) and delivers them again; an entry delivered too
    // often goes to the dead-letter stream.
    void Reclaim() {
        const int idle = core_->options.claimIdleMs;
        // At most 10 rounds of 10 entries, so a long backlog cannot hold up new messages without
        // end.
        for (int round = 0; round < 10 && !stop_; ++round) {
            Reply pending =
                core_->pool->Command("XPENDING", Key{topic_}, core_->group, "IDLE", idle, "-", "+", 10);
            if (pending.elements.empty()) return;
            for (const auto& p : pending.elements) {
                if (stop_) return;
                if (p.elements.size() < 4) continue;
                const std::string& id = p.elements[0].str;
                int64_t deliveries = p.elements[3].integer;
                // Claiming checks the idle time again, so two listeners never both take it.
                Reply claimed = core_->pool->Command("XCLAIM", Key{topic_}, core_->group, consumer_, idle, id);
                if (claimed.elements.empty()) continue;
                const Reply& entry = claimed.elements[0];
                // The count was read before this claim. With maxDeliveries 5, the first read makes
                // it 1, reclaims that see 1 to 4 call the handler again, and the one that sees 5
                // moves the entry, after five tries.
                if (deliveries >= core_->options.maxDeliveries) {
                    DeadLetter(entry, deliveries);
                    continue;
                }
                Deliver(entry);
            }
            if (pending.elements.size() < 10) return;
        }
    }

    void DeadLetter(const Reply& entry, int64_t deliveries) {
        // The conditional yields a temporary copy, whose life the reference extends to the end of
        // the function.
        const std::string& id = entry.elements.empty() ? std::string() : entry.elements[0].str;
        if (entry.elements.size() >= 2 && entry.elements[1].type == Reply::Type::Array) {
            const Reply& fields = entry.elements[1];
            core_->pool->Command("XADD", Key{topic_ + ".dead"}, "*", "id", Field(fields, "id"), "data",
                                 Field(fields, "data"), "source_id", id, "group", core_->group);
        }
        // Acknowledged only after the copy is written: if XADD throws, the entry stays pending and
        // is tried again later, while the reverse order could lose it.
        Ack(id);
        utility::Error("redis queue " + topic_ + ": entry " + id + " not handled after " + std::to_string(deliveries) +
                       " deliveries, moved to " + topic_ + ".dead");
    }

    std::shared_ptr<Core> core_;
    std::string topic_;
    Handler handler_;
    const std::atomic<bool>& stop_;
    Pool reader_;
    std::string consumer_;
};

class RedisConsumer : public MqConsumer {
public:
    void ListenReceiveMsgDo(const std::string& topic, Handler handler) override {
        if (topic.empty()) throw Error("RedisMq topic is empty");
        auto core = Current();
        if (!core) throw Error("RedisMq is not registered");
        CreateGroup(*core, topic);
        utility::Info(topic + " listening...");
        // Runs on the caller's thread until Stop. The flag is never cleared, so a later call on
        // this consumer returns without reading.
        Listener listener(core, topic, std::move(handler), stop_);
        listener.Run();
    }

    void Stop() override { stop_ = true; }

private:
    std::atomic<bool> stop_{false};
};

}  // namespace

RedisMqOptions RedisMqOptionsFromConfig() {
    RedisMqOptions o;
    o.address = cfgutil::Get("queue.redis.address");
    if (o.address.empty()) throw ConfigFatal("queue redis address is not support");
    o.socket = cfgutil::Get("queue.redis.socket");
    o.db = static_cast<int>(cfgutil::GetInt("queue.redis.db", 0));
    o.password = cfgutil::Get("queue.redis.pass");
    o.timeout = static_cast<int>(cfgutil::GetInt("queue.redis.timeout", 0));
    // A prefix that is set but empty is used as it is; only a missing one falls back to the
    // default.
    o.prefix = cfgutil::Has("queue.redis.prefix") ? cfgutil::Get("queue.redis.prefix") : cfgutil::Get("redis.default.prefix");
    o.claimIdleMs = static_cast<int>(cfgutil::GetInt("queue.redis.claimIdleMs", 60000));
    o.maxDeliveries = static_cast<int>(cfgutil::GetInt("queue.redis.maxDeliveries", 5));
    if (o.claimIdleMs < 1) o.claimIdleMs = 1;
    if (o.maxDeliveries < 1) o.maxDeliveries = 1;
    return o;
}

std::shared_ptr<MqProducer> RegisterRedisMqProducer(const RedisMqOptions& options, const std::string& group, int) {
    Install(options, group);
    return std::make_shared<RedisProducer>();
}

std::shared_ptr<MqConsumer> RegisterRedisMqConsumer(const RedisMqOptions& options, const std::string& group) {
    Install(options, group);
    std::printf("redis queue connect to: %s %d %d\n", options.address.c_str(), options.db, options.timeout);
    std::fflush(stdout);
    return std::make_shared<RedisConsumer>();
}

void RegisterRedisDriver() {
    // The options are read anew for each build, and a missing address throws before Install runs,
    // which leaves the current core in place.
    RegisterDriver("redis", {[](const std::string& group, int retry) {
                                 return RegisterRedisMqProducer(RedisMqOptionsFromConfig(), group, retry);
                             },
                             [](const std::string& group) {
                                 return RegisterRedisMqConsumer(RedisMqOptionsFromConfig(), group);
                             }});
}

}  // namespace queue
