/*
 * Publishes to and reads from Kafka through librdkafka clients that share one settings helper and
 * one broker list. A publish puts its message into librdkafka's local queue and blocks until a
 * poller thread serves the delivery report, which finds the waiting call through the message's
 * opaque pointer. A listener writes a probe message to its topic, subscribes, and then loops: read
 * one message, run the handler, and either commit the offset or seek back to it. The stop flags
 * are atomic because another thread sets them while the loops run.
 */
#include "app/factory/queue/kafka.h"

#include <librdkafka/rdkafkacpp.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"

namespace queue {
namespace {

constexpr int kPauseMs = 1000;  // after a failed read or a refused message

// Returns 16 raw bytes, not hex text; they may include zeros, so callers must pass the length
// along.
std::string Md5(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) {
        if (!s.empty()) s += ",";
        s += x;
    }
    return s;
}

void Set(RdKafka::Conf& conf, const std::string& name, const std::string& value) {
    std::string err;
    if (conf.set(name, value, err) != RdKafka::Conf::CONF_OK) throw ConfigFatal("kafka setting " + name + ": " + err);
}

// Waits for the delivery report of one message.
struct Delivery {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    RdKafka::ErrorCode err = RdKafka::ERR_NO_ERROR;
    std::string errText;
};

class ReportCb : public RdKafka::DeliveryReportCb {
public:
    void dr_cb(RdKafka::Message& message) override {
        auto* d = static_cast<Delivery*>(message.msg_opaque());
        if (!d) return;
        std::lock_guard lock(d->mu);
        d->err = message.err();
        d->errText = message.errstr();
        d->done = true;
        // The Delivery lives on the stack of the waiting SendByteMsg. Notifying under the lock
        // keeps that call from returning and destroying it while this callback still uses it.
        d->cv.notify_all();
    }
};

std::unique_ptr<RdKafka::Producer> MakeProducer(const std::vector<std::string>& brokers, RdKafka::DeliveryReportCb* cb) {
    std::unique_ptr<RdKafka::Conf> conf(RdKafka::Conf::create(RdKafka::Conf::CONF_GLOBAL));
    Set(*conf, "bootstrap.servers", Join(brokers));
    Set(*conf, "acks", "all");
    // This bounds the wait in SendByteMsg: a message not acknowledged within 30 seconds is
    // reported as failed.
    Set(*conf, "message.timeout.ms", "30000");
    // Every send waits for its report: lingering for a batch would only add to that wait.
    Set(*conf, "linger.ms", "1");
    // Partitions are chosen without regard to the key (which is the body's digest).
    Set(*conf, "partitioner", "random");
    std::string err;
    if (cb && conf->set("dr_cb", cb, err) != RdKafka::Conf::CONF_OK) throw Error(err);
    std::unique_ptr<RdKafka::Producer> p(RdKafka::Producer::create(conf.get(), err));
    if (!p) throw Error("kafka producer: " + err);
    return p;
}

class KafkaProducer : public MqProducer {
public:
    explicit KafkaProducer(KafkaConfig config) : config_(std::move(config)) {
        producer_ = MakeProducer(config_.Brokers, &reports_);
        // Reports are served only from inside poll or flush, so without this thread SendByteMsg
        // would wait forever.
        poller_ = std::thread([this] {
            while (!stop_) producer_->poll(50);
        });
    }
    ~KafkaProducer() override {
        // The order counts: queued messages get up to 5 seconds, then the poller is stopped and
        // joined, because it uses producer_ and because destroying a joinable thread terminates
        // the process.
        producer_->flush(5000);
        stop_ = true;
        poller_.join();
    }

    MqMsg SendByteMsg(const std::string& topic, std::string_view body, const std::string&) override {
        Delivery d;
        std::string key = Md5(body);
        RdKafka::ErrorCode rc;
        for (;;) {
            rc = producer_->produce(topic, RdKafka::Topic::PARTITION_UA, RdKafka::Producer::RK_MSG_COPY,
                                    const_cast<char*>(body.data()), body.size(), key.data(), key.size(), 0, &d);
            // Only a full local queue is tried again, since the poller frees room in it. No report
            // follows a refused message, so throwing below leaves no pointer to d behind.
            if (rc != RdKafka::ERR__QUEUE_FULL) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (rc != RdKafka::ERR_NO_ERROR) {
            std::string text = RdKafka::err2str(rc);
            utility::Error("kafka writer error:" + text);
            throw Error(text);
        }
        std::unique_lock lock(d.mu);
        d.cv.wait(lock, [&] { return d.done; });
        if (d.err != RdKafka::ERR_NO_ERROR) {
            utility::Error("kafka writer error:" + d.errText);
            throw Error(d.errText);
        }
        return {};
    }

private:
    KafkaConfig config_;
    ReportCb reports_;
    std::unique_ptr<RdKafka::Producer> producer_;
    std::atomic<bool> stop_{false};
    std::thread poller_;
};

// Makes sure the topic exists by writing the probe message "test" to it.
void CreateTopic(const std::vector<std::string>& brokers, const std::string& topic) {
    std::unique_ptr<RdKafka::Producer> p = MakeProducer(brokers, nullptr);
    std::string value = "test";
    std::string key = Md5(value);
    RdKafka::ErrorCode rc = p->produce(topic, RdKafka::Topic::PARTITION_UA, RdKafka::Producer::RK_MSG_COPY,
                                       value.data(), value.size(), key.data(), key.size(), 0, nullptr);
    if (rc != RdKafka::ERR_NO_ERROR) {
        std::fprintf(stderr, "failed to write messages: %s\n", RdKafka::err2str(rc).c_str());
        return;
    }
    if (p->flush(30000) != RdKafka::ERR_NO_ERROR)
        std::fprintf(stderr, "failed to write messages: %s\n", "probe not delivered in time");
}

class KafkaConsumer : public MqConsumer {
public:
    explicit KafkaConsumer(KafkaConfig config) : config_(std::move(config)) {}

    void ListenReceiveMsgDo(const std::string& topic, Handler handler) override {
        std::vector<std::string> brokers = KafkaBrokers();
        CreateTopic(brokers, topic);

        std::unique_ptr<RdKafka::Conf> conf(RdKafka::Conf::create(RdKafka::Conf::CONF_GLOBAL));
        Set(*conf, "bootstrap.servers", Join(brokers));
        Set(*conf, "group.id", config_.GroupID);
        // Offsets are committed by hand after the handler; an automatic commit could pass a
        // message that is still being handled.
        Set(*conf, "enable.auto.commit", "false");
        // A group without a committed offset starts at the oldest message, so it also reads what
        // was published before its first listener ran.
        Set(*conf, "auto.offset.reset", "earliest");
        Set(*conf, "partition.assignment.strategy", "range");
        int64_t session = cfgutil::GetInt("queue.kafka.sessionTimeoutMs", 0);
        if (session > 0) {
            Set(*conf, "session.timeout.ms", std::to_string(session));
            // A sixth of the session leaves room for several missed heartbeats: 30000 gives 5000,
            // while 300 would give 50 and is raised to 100.
            Set(*conf, "heartbeat.interval.ms", std::to_string(std::max<int64_t>(session / 6, 100)));
        }
        std::string err;
        std::unique_ptr<RdKafka::KafkaConsumer> c(RdKafka::KafkaConsumer::create(conf.get(), err));
        if (!c) throw Error("kafka consumer: " + err);
        RdKafka::ErrorCode rc = c->subscribe({topic});
        if (rc != RdKafka::ERR_NO_ERROR) throw Error("kafka subscribe " + topic + ": " + RdKafka::err2str(rc));
        utility::Info(topic + " listening...");

        while (!stop_) {
            // While the topic is quiet, a Stop can go unnoticed for up to these 500 ms.
            std::unique_ptr<RdKafka::Message> m(c->consume(500));
            if (m->err() == RdKafka::ERR__TIMED_OUT || m->err() == RdKafka::ERR__PARTITION_EOF) continue;
            if (m->err() != RdKafka::ERR_NO_ERROR) {
                std::printf("kafka error reader: %s\n", m->errstr().c_str());
                std::fflush(stdout);
                Pause();
                continue;
            }
            std::string value(static_cast<const char*>(m->payload()), m->len());
            bool ok = false;
            // The probe from CreateTopic, like any message with the same body, is committed
            // without reaching the handler.
            if (value == "test") {
                utility::Info("==" + topic + " test job success");
                ok = true;
            } else {
                try {
                    ok = handler(value);
                } catch (const std::exception& e) {
                    utility::Error(topic + " handler err:" + e.what());
                }
            }
            if (ok) {
                rc = c->commitSync(m.get());
                // A commit refused during a rebalance leaves the message to the partition's next
                // owner, which handles it again.
                if (rc != RdKafka::ERR_NO_ERROR)
                    utility::Error("kafka commit " + topic + ": " + RdKafka::err2str(rc));
                continue;
            }
            // Not handled: read it again from its offset after a pause.
            std::unique_ptr<RdKafka::TopicPartition> tp(
                RdKafka::TopicPartition::create(m->topic_name(), m->partition(), m->offset()));
            rc = c->seek(*tp, 5000);
            if (rc != RdKafka::ERR_NO_ERROR) utility::Error("kafka seek " + topic + ": " + RdKafka::err2str(rc));
            Pause();
        }
        c->close();
    }

    // The flag is never cleared, so a later ListenReceiveMsgDo on this consumer leaves its loop at
    // once.
    void Stop() override { stop_ = true; }

private:
    void Pause() {
        // Sleeps in 20 steps of 50 ms, so that Stop cuts the pause short.
        for (int i = 0; i < kPauseMs / 50 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    KafkaConfig config_;
    std::atomic<bool> stop_{false};
};

KafkaConfig ConfigFor(const std::string& groupName) {
    KafkaConfig c;
    c.Brokers = KafkaBrokers();
    c.GroupID = groupName;
    return c;
}

}  // namespace

std::vector<std::string> KafkaBrokers() {
    std::string address = cfgutil::Get("queue.kafka.address");
    if (address.empty()) throw ConfigFatal("queue kafka address is not support");
    std::vector<std::string> out;
    size_t start = 0;
    // For "a,,b" start takes the values 0, 2, 3 and 5, which gives "a", an empty part that is
    // dropped, and "b". The last part has no comma after it, so the end of the string stands in
    // for one.
    while (start <= address.size()) {
        size_t comma = address.find(',', start);
        if (comma == std::string::npos) comma = address.size();
        std::string part = address.substr(start, comma - start);
        if (!part.empty()) out.push_back(part);
        start = comma + 1;
    }
    // An address made only of commas is not empty, yet it names no broker.
    if (out.empty()) throw ConfigFatal("queue kafka address is not support");
    return out;
}

std::shared_ptr<MqProducer> NewKafkaProducer(const std::string& groupName) {
    return std::make_shared<KafkaProducer>(ConfigFor(groupName));
}

std::shared_ptr<MqConsumer> NewKafkaConsumer(const std::string& groupName) {
    return std::make_shared<KafkaConsumer>(ConfigFor(groupName));
}

void RegisterKafkaDriver() {
    // The retry count is not used; librdkafka retries by itself within message.timeout.ms.
    RegisterDriver("kafka", {[](const std::string& group, int) { return NewKafkaProducer(group); },
                             [](const std::string& group) { return NewKafkaConsumer(group); }});
}

}  // namespace queue
