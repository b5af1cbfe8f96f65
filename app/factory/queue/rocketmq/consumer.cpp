// The push consumer: a service thread refreshes routes, sends heartbeats and assigns the
// queues of each subscribed topic among the group's consumers (clustering: each queue to one
// consumer); one thread per assigned queue long-polls the broker and hands the messages over
// in order. A queue's consumer offset moves past a message only after its handler succeeded.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <tuple>

#include "app/factory/queue/rocketmq/client.h"

namespace rocketmq {

namespace {

using nlohmann::json;

// Bits of a pull's sysFlag, sent together as 6: the first goes with suspendTimeoutMillis, the
// second with the subscription field.
constexpr int kSysFlagSuspend = 2;
constexpr int kSysFlagSubscription = 4;

std::atomic<uint64_t> clientSeq{0};

void LogWarn(const std::string& message, const Fields& fields) {
    if (auto l = GetLogger()) l->Warning(message, fields);
}

void LogInfo(const std::string& message, const Fields& fields) {
    if (auto l = GetLogger()) l->Info(message, fields);
}

// The id must be unique within the group, because Allocate finds a consumer's share by it. The
// process id separates processes on a host, and the sequence number separates consumers within one
// process. The host buffer is zeroed and one byte is held back, so a truncated name still ends in
// a null.
std::string NewClientId() {
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::string(host[0] ? host : "localhost") + "@" + std::to_string(::getpid()) + "#" +
           std::to_string(clientSeq.fetch_add(1)) + "#" + std::to_string(nanos);
}

struct QueueRef {
    std::string topic;
    std::string brokerName;
    int queueId = 0;
    std::string address;
    std::string Key() const { return topic + "/" + brokerName + "/" + std::to_string(queueId); }
    // Leaves the topic out, so it is meant only for sorting the queues of one topic. Consumers
    // that see the same route get the same order, which Allocate depends on.
    bool operator<(const QueueRef& o) const {
        return std::tie(brokerName, queueId) < std::tie(o.brokerName, o.queueId);
    }
};

// The averaging assignment: consecutive runs of the sorted queues, the first consumers taking
// one queue more when the queues don't divide evenly.
std::vector<QueueRef> Allocate(const std::vector<QueueRef>& all, const std::vector<std::string>& ids,
                               const std::string& self) {
    auto it = std::find(ids.begin(), ids.end(), self);
    // A consumer missing from the broker's list gets nothing in this pass and is considered again
    // in the next one.
    if (it == ids.end() || all.empty()) return {};
    size_t index = static_cast<size_t>(it - ids.begin());
    size_t n = all.size(), c = ids.size(), mod = n % c;
    size_t size = n <= c ? 1 : (mod > 0 && index < mod ? n / c + 1 : n / c);
    // With 8 queues and 3 consumers, mod is 2: the first two take 3 queues each, from 0 and 3, and
    // the third takes 2, from 2 * 2 + 2 = 6. With 2 queues and 3 consumers the third would start
    // at 4, past the end, and gets none.
    size_t start = (mod > 0 && index < mod) ? index * size : index * size + mod;
    std::vector<QueueRef> mine;
    for (size_t i = start; i < std::min(n, start + size); ++i) mine.push_back(all[i]);
    return mine;
}

}  // namespace

// State shared by the service thread, the pull threads and the public calls. mu guards the
// subscriptions, the pullers and the flags, and is not held during calls to servers. routes has no
// lock: only the service thread touches it, until Unregister reads it after that thread was
// joined.
struct PushConsumer::Impl {
    struct Subscription {
        // Shared with the pullers, so a handler stays alive for a running puller after its topic
        // was unsubscribed.
        std::shared_ptr<MessageHandler> handler;
        int64_t version = 0;
    };

    // One assigned queue with its thread. It has a connection of its own, so that a long poll
    // holds up no other call and Stop can break it off. queue must stay declared before conn,
    // which is built from its address. The thread has to be joined before the object is destroyed.
    struct Puller {
        QueueRef queue;
        std::shared_ptr<MessageHandler> handler;
        int64_t subVersion = 0;
        Connection conn;
        std::atomic<bool> stop{false};
        std::mutex mu;
        std::condition_variable cv;
        std::thread thread;
        // The last offset the broker is known to hold, used only by the puller's own thread; -1
        // until it was queried.
        int64_t committed = -1;

        Puller(QueueRef q, int connectTimeoutMs)
            : queue(std::move(q)), conn(queue.address, connectTimeoutMs) {}
        void Sleep(int ms) {
            std::unique_lock lock(mu);
            cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
        }
        void Stop() {
            {
                // The flag is set under the lock so that Sleep cannot test it, miss the
                // notification and then wait out its full time.
                std::lock_guard lock(mu);
                stop = true;
            }
            cv.notify_all();
            conn.Abort();
        }
    };

    ConsumerOptions options;
    std::string clientId;
    NameServerClient nameServer;
    BrokerConnections control;

    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, Subscription> subscriptions;
    std::map<std::string, std::shared_ptr<Puller>> pullers;
    std::map<std::string, TopicRoute> routes;
    bool running = false;
    bool stopping = false;
    bool shutDown = false;
    bool wake = false;
    std::thread service;

    // The later initializers read the member options, because o has been moved from; options must
    // therefore stay declared before nameServer and control.
    Impl(ConsumerOptions o, std::string id)
        : options(std::move(o)),
          clientId(std::move(id)),
          nameServer(options.nameServers, options.timeoutMs),
          control(options.timeoutMs) {}

    void Serve() {
        std::unique_lock lock(mu);
        while (!stopping) {
            // Rebalance locks mu itself and waits on the network, so the lock is released around
            // it.
            lock.unlock();
            Rebalance();
            lock.lock();
            // A wake set while Rebalance was running is seen by the predicate at once, so the next
            // pass follows without waiting for the interval.
            cv.wait_for(lock, std::chrono::milliseconds(options.rebalanceIntervalMs),
                        [&] { return stopping || wake; });
            wake = false;
        }
    }

    // Describes the whole subscription set at each heartbeat, so an unsubscribed topic simply
    // drops out. The version is the one its pullers send as subVersion, and the first-offset
    // policy agrees with QueryOffset starting a new group at 0.
    std::string HeartbeatBody(const std::map<std::string, int64_t>& topics) const {
        json subs = json::array();
        for (const auto& [topic, version] : topics)
            subs.push_back({{"classFilterMode", false},
                            {"topic", topic},
                            {"subString", "*"},
                            {"tagsSet", json::array()},
                            {"codeSet", json::array()},
                            {"subVersion", version},
                            {"expressionType", "TAG"}});
        json consumer = {{"groupName", options.group},   {"consumeType", "CONSUME_PASSIVELY"},
                         {"messageModel", "CLUSTERING"}, {"consumeFromWhere", "CONSUME_FROM_FIRST_OFFSET"},
                         {"subscriptionDataSet", subs},  {"unitMode", false}};
        json body = {{"clientID", clientId},
                     {"producerDataSet", json::array()},
                     {"consumerDataSet", json::array({consumer})}};
        return body.dump();
    }

    std::vector<std::string> ConsumerIds(const std::string& address) {
        Command req;
        req.code = RequestCode::GetConsumerListByGroup;
        req.extFields["consumerGroup"] = options.group;
        Command answer = control.Get(address).Invoke(std::move(req), options.timeoutMs);
        if (answer.code != ResponseCode::Success) throw BrokerError(answer.code, answer.remark);
        // Parsing without exceptions matters: Rebalance catches only Error, and a JSON exception
        // escaping the service thread would end the process.
        json j = json::parse(answer.body, nullptr, false);
        std::vector<std::string> ids;
        if (j.is_discarded() || !j.is_object() || !j.contains("consumerIdList") ||
            !j["consumerIdList"].is_array())
            throw Error("bad consumer list from " + address);
        for (const auto& id : j["consumerIdList"])
            if (id.is_string()) ids.push_back(id.get<std::string>());
        // Every consumer has to split the queues over the same order of ids, or two of them could
        // claim the same queue.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // One pass on the service thread: refresh routes, send heartbeats, work out the wanted queues,
    // then start and stop pullers to match. Heartbeats go before the consumer lists are asked for,
    // so that the brokers can already count this consumer. mu is taken only to copy the topics and
    // to apply the result.
    void Rebalance() {
        std::map<std::string, int64_t> topics;
        {
            std::lock_guard lock(mu);
            for (const auto& [t, s] : subscriptions) topics[t] = s.version;
        }
        std::set<std::string> brokers;
        for (const auto& [topic, _] : topics) {
            try {
                // The right side is evaluated first, so a failed lookup leaves the previous route
                // in use, or no entry when there was none.
                routes[topic] = nameServer.GetRoute(topic);
            } catch (const Error& e) {
                LogWarn("route lookup failed", {{"topic", topic}, {"error", e.what()}});
            }
            if (auto it = routes.find(topic); it != routes.end())
                for (const auto& b : it->second.brokerDatas)
                    if (auto a = b.brokerAddrs.find(0); a != b.brokerAddrs.end()) brokers.insert(a->second);
        }
        std::string body = HeartbeatBody(topics);
        for (const auto& address : brokers) {
            try {
                Command req;
                req.code = RequestCode::HeartBeat;
                req.body = body;
                Command answer = control.Get(address).Invoke(std::move(req), options.timeoutMs);
                if (answer.code != ResponseCode::Success) throw BrokerError(answer.code, answer.remark);
            } catch (const Error& e) {
                LogWarn("heartbeat failed", {{"broker", address}, {"error", e.what()}});
            }
        }

        std::map<std::string, QueueRef> wanted;
        std::set<std::string> keptTopics;  // topics whose assignment could not be computed now
        for (const auto& [topic, _] : topics) {
            auto rit = routes.find(topic);
            if (rit == routes.end()) continue;
            const auto& route = rit->second;
            std::vector<QueueRef> all;
            for (const auto& q : route.queueDatas) {
                auto address = route.MasterAddress(q.brokerName);
                // Skips queues that can't be read, such as perm 2, and those whose broker has no
                // known master; perm 6 passes.
                if ((q.perm & 4) == 0 || address.empty()) continue;
                for (int i = 0; i < q.readQueueNums; ++i) all.push_back({topic, q.brokerName, i, address});
            }
            std::sort(all.begin(), all.end());
            // The topic is not marked as kept here, so pullers it still has are stopped below.
            if (all.empty()) continue;
            try {
                // The broker of the first sorted queue is asked, so consumers with the same route
                // ask the same one. If that fails, the current pullers stay rather than leaving
                // the queues unread.
                for (auto& q : Allocate(all, ConsumerIds(all.front().address), clientId)) wanted[q.Key()] = q;
            } catch (const Error& e) {
                keptTopics.insert(topic);
                LogWarn("consumer list failed", {{"topic", topic}, {"error", e.what()}});
            }
        }

        std::vector<std::shared_ptr<Puller>> stopped;
        {
            std::lock_guard lock(mu);
            for (auto it = pullers.begin(); it != pullers.end();) {
                const auto& q = it->second->queue;
                // The subscription is looked up again because the topic may have been unsubscribed
                // while the brokers were being asked.
                bool keep = wanted.count(it->first) > 0 ||
                            (keptTopics.count(q.topic) > 0 && subscriptions.count(q.topic) > 0);
                if (keep && !stopping) {
                    ++it;
                    continue;
                }
                it->second->Stop();
                stopped.push_back(it->second);
                it = pullers.erase(it);
            }
            for (auto& [key, q] : wanted) {
                auto sit = subscriptions.find(q.topic);
                if (stopping || pullers.count(key) > 0 || sit == subscriptions.end()) continue;
                auto p = std::make_shared<Puller>(q, options.timeoutMs);
                p->handler = sit->second.handler;
                p->subVersion = sit->second.version;
                // The thread shares ownership of its puller, which therefore survives being erased
                // from the map.
                p->thread = std::thread([this, p] { Pull(*p); });
                pullers[key] = p;
                LogInfo("queue assigned", {{"queue", key}, {"client", clientId}});
            }
        }
        // Joined without mu, since a handler still running may need it through Subscribe or
        // Unsubscribe. The wait also keeps a later pass from starting a second puller for a queue
        // whose old one is still working.
        for (auto& p : stopped) p->thread.join();
    }

    int64_t QueryOffset(const QueueRef& q) {
        Command req;
        req.code = RequestCode::QueryConsumerOffset;
        req.extFields = {
            {"consumerGroup", options.group}, {"topic", q.topic}, {"queueId", std::to_string(q.queueId)}};
        Command answer = control.Get(q.address).Invoke(std::move(req), options.timeoutMs);
        if (answer.code == ResponseCode::QueryNotFound) return 0;  // a new group starts at the beginning
        if (answer.code != ResponseCode::Success) throw BrokerError(answer.code, answer.remark);
        // Pull reads a negative offset as "not known yet", so one must not be returned.
        return std::max<int64_t>(0, answer.ExtInt("offset"));
    }

    // Goes over the control connection, not the puller's own, which Stop aborts. A failure is only
    // logged; committed then keeps its old value, so the next call sends again.
    void Commit(Puller& p, int64_t offset) {
        if (offset == p.committed) return;
        try {
            Command req;
            req.code = RequestCode::UpdateConsumerOffset;
            req.extFields = {{"consumerGroup", options.group},
                             {"topic", p.queue.topic},
                             {"queueId", std::to_string(p.queue.queueId)},
                             {"commitOffset", std::to_string(offset)}};
            Command answer = control.Get(p.queue.address).Invoke(std::move(req), options.timeoutMs);
            if (answer.code != ResponseCode::Success) throw BrokerError(answer.code, answer.remark);
            p.committed = offset;
        } catch (const Error& e) {
            LogWarn("offset commit failed", {{"queue", p.queue.Key()}, {"error", e.what()}});
        }
    }

    // Hands one message over until its handler succeeds; false when stopped first.
    bool Deliver(Puller& p, const Message& m) {
        for (;;) {
            bool ok = false;
            try {
                ok = (*p.handler)(m);
            } catch (const std::exception& e) {
                LogWarn("message handler failed", {{"topic", m.topic}, {"error", e.what()}});
            } catch (...) {
                LogWarn("message handler failed", {{"topic", m.topic}});
            }
            if (ok) return true;
            // If 10 and 11 succeeded and 12 is refused, 12 is committed, and a restarted consumer
            // begins with 12. Later messages of the queue wait meanwhile; repeated refusals send
            // no further commit once one got through.
            Commit(p, m.queueOffset);  // everything before it is done; it is not
            if (p.stop) return false;
            p.Sleep(options.retryDelayMs);
            if (p.stop) return false;
        }
    }

    void Pull(Puller& p) {
        int64_t offset = -1;
        while (!p.stop) {
            try {
                // Stays negative when the query fails, so the next round asks again; errors after
                // that keep the position reached.
                if (offset < 0) {
                    offset = QueryOffset(p.queue);
                    p.committed = offset;
                }
                Command req;
                req.code = RequestCode::PullMessage;
                req.extFields = {{"consumerGroup", options.group},
                                 {"topic", p.queue.topic},
                                 {"queueId", std::to_string(p.queue.queueId)},
                                 {"queueOffset", std::to_string(offset)},
                                 {"maxMsgNums", std::to_string(options.pullBatch)},
                                 {"sysFlag", std::to_string(kSysFlagSuspend | kSysFlagSubscription)},
                                 {"commitOffset", "0"},
                                 {"suspendTimeoutMillis", std::to_string(options.longPollMs)},
                                 {"subscription", "*"},
                                 {"subVersion", std::to_string(p.subVersion)},
                                 {"expressionType", "TAG"}};
                // Must outlast the broker's hold, or an idle queue would look like a failure: by
                // default 15000 + 3000 ms.
                Command answer = p.conn.Invoke(std::move(req), options.longPollMs + options.timeoutMs);
                switch (answer.code) {
                    case ResponseCode::Success: {
                        auto next = answer.ExtInt("nextBeginOffset", offset);
                        for (const auto& m : DecodeMessages(answer.body)) {
                            // Drops messages from before the requested position, which were
                            // already dealt with, and those of another topic.
                            if (m.queueOffset < offset || m.topic != p.queue.topic) continue;
                            // Deliver has already tried to commit the refused message's own
                            // offset, so nothing is left to commit here.
                            if (!Deliver(p, m)) return;
                            offset = m.queueOffset + 1;
                            if (p.stop) break;
                        }
                        // nextBeginOffset may lie beyond the last message, but counts only for a
                        // finished batch. Stopped after 20 out of 20 to 22, the puller commits 21,
                        // not 23, and the other two are delivered later.
                        if (!p.stop) offset = std::max(offset, next);
                        Commit(p, offset);
                        break;
                    }
                    case ResponseCode::PullNotFound:
                    case ResponseCode::PullRetryImmediately:
                        offset = answer.ExtInt("nextBeginOffset", offset);
                        break;
                    case ResponseCode::PullOffsetMoved:
                        offset = answer.ExtInt("nextBeginOffset", offset);
                        // Committed right away, so that a restart doesn't go back to the position
                        // the broker has just rejected.
                        Commit(p, offset);
                        break;
                    default:
                        throw BrokerError(answer.code, answer.remark);
                }
            } catch (const Error& e) {
                // Stop aborts the connection, so an error at this point is expected and not
                // logged.
                if (p.stop) break;
                LogWarn("pull failed", {{"queue", p.queue.Key()}, {"error", e.what()}});
                p.Sleep(options.retryDelayMs);
            }
        }
    }

    void StopPullers() {
        std::map<std::string, std::shared_ptr<Puller>> all;
        {
            std::lock_guard lock(mu);
            all.swap(pullers);
        }
        // All are signalled before the first join, so their shutdown times overlap instead of
        // adding up.
        for (auto& [_, p] : all) p->Stop();
        for (auto& [_, p] : all) p->thread.join();
    }

    void Unregister() {
        std::set<std::string> brokers;
        for (const auto& [_, route] : routes)
            for (const auto& b : route.brokerDatas)
                if (auto a = b.brokerAddrs.find(0); a != b.brokerAddrs.end()) brokers.insert(a->second);
        for (const auto& address : brokers) {
            try {
                Command req;
                req.code = RequestCode::UnregisterClient;
                req.extFields = {{"clientID", clientId}, {"consumerGroup", options.group}};
                control.Get(address).Invoke(std::move(req), options.timeoutMs);
            } catch (const Error&) {
                // the broker forgets the client when its heartbeats stop
            }
        }
    }
};

PushConsumer::PushConsumer(ConsumerOptions options) : clientId_(NewClientId()) {
    // Done before options is moved into Impl, so a bad list throws before anything else is built.
    CheckNameServers(options.nameServers);
    impl_ = std::make_unique<Impl>(std::move(options), clientId_);
}

PushConsumer::~PushConsumer() { Shutdown(); }

void PushConsumer::Subscribe(const std::string& topic, MessageHandler handler) {
    if (topic.empty()) throw Error("topic is empty");
    if (!handler) throw Error("message handler is empty");
    auto version = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    std::lock_guard lock(impl_->mu);
    // Wakes no thread by itself: Start has to follow, even on a running consumer, for the topic to
    // be taken in without waiting for the next interval.
    impl_->subscriptions[topic] = {std::make_shared<MessageHandler>(std::move(handler)), version};
}

void PushConsumer::Unsubscribe(const std::string& topic) {
    {
        std::lock_guard lock(impl_->mu);
        impl_->subscriptions.erase(topic);
        // The pullers are stopped by the service thread's next pass, so the handler may still be
        // called after this returns.
        impl_->wake = true;
    }
    impl_->cv.notify_all();
}

void PushConsumer::Start() {
    {
        std::lock_guard lock(impl_->mu);
        // Shutting down is final; a stopped consumer can't be started again.
        if (impl_->shutDown) throw Error("consumer is shut down");
        if (impl_->running) {
            impl_->wake = true;
        } else {
            impl_->running = true;
            impl_->service = std::thread([this] { impl_->Serve(); });
        }
    }
    impl_->cv.notify_all();
}

// The order matters: the service thread ends first so that no new pullers appear, then the
// pullers, which still commit over control, then the unregistering, which uses it too, and only
// then are its connections aborted. A second call returns at once, without waiting for the first.
// Must not be called from a handler, whose thread is joined here.
void PushConsumer::Shutdown() {
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->shutDown) return;
        impl_->shutDown = true;
        impl_->stopping = true;
        // Never started, so there is no thread to join and no broker to tell.
        if (!impl_->running) return;
    }
    impl_->cv.notify_all();
    impl_->service.join();
    impl_->StopPullers();
    impl_->Unregister();
    impl_->control.AbortAll();
}

std::vector<std::string> PushConsumer::AssignedQueues() {
    std::lock_guard lock(impl_->mu);
    std::vector<std::string> keys;
    for (const auto& [k, _] : impl_->pullers) keys.push_back(k);
    return keys;
}

}  // namespace rocketmq
