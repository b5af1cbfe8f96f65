/*
 * Connects queue topics to their workers. QueueListen obtains one consumer, and StartListeners
 * starts a thread per table entry that shares it. Each thread gets its handler from
 * ListenerHandler and passes it to the consumer, which calls it with message bodies. The threads
 * and handlers hold ctx by reference, so it must outlive them.
 */
#include "boot/queue.h"

#include <exception>

#include "boot/worker/topic.h"
#include "boot/worker/worker.h"
#include "utility/logger.h"

namespace boot {
namespace {

// The listened topics in start order; the second member: the driver is told "handled" even
// when the worker failed.
struct Listened {
    const char* name;
    bool alwaysHandled;
};
// Only topics listed here get a thread. The names are the bare ones FindWorker is asked for;
// NewTopic turns them into the full names used on the broker.
constexpr Listened kListened[] = {
    {"request-log", false}, {"send_email", false},    {"order_flow", false},         {"trans_words", false},
    {"trans_good", true},   {"trans_article", false}, {"trans_shop", false},         {"trans_cats", false},
    {"trans_article_cats", false}, {"synchronize_products", false}, {"google_url_index", false},
};

void RunListener(model::Context& ctx, std::shared_ptr<queue::MqConsumer> consumer, const std::string& bare,
                 const std::string& full) {
    queue::Handler handler = ListenerHandler(ctx, bare, full);
    if (!handler) {
        // Nothing is read, so nothing is acknowledged: the topic's messages wait on the broker
        // for a build that has its worker.
        utility::Error("topic ：" + full + " has no worker in this build; its messages are not consumed");
        return;
    }
    try {
        consumer->ListenReceiveMsgDo(full, std::move(handler));
    } catch (const std::exception& e) {
        queue::FatalLog(ctx, "topic ：" + full + " handle err: ", e.what());
    }
    utility::Info("topic ：" + full + " ready");
}

}  // namespace

queue::Handler ListenerHandler(model::Context& ctx, const std::string& bareTopic, const std::string& fullTopic) {
    worker::Worker w = worker::FindWorker(bareTopic);
    if (!w) return {};
    // Stays false for a topic that is not in the table, so its failures are reported to the
    // driver.
    bool always = false;
    for (const auto& l : kListened)
        if (bareTopic == l.name) always = l.alwaysHandled;
    bool requestLog = bareTopic == "request-log";
    return [&ctx, w = std::move(w), always, requestLog, fullTopic](const std::string& body) {
        if (requestLog) utility::Info("topic ：" + fullTopic + " receive msg: ");
        try {
            w(ctx, body);
        } catch (const std::exception& e) {
            utility::Error(fullTopic + " worker err:" + e.what());
            // After a failed "trans_good" message this is true and the message counts as done; for
            // the other topics it is false.
            return always;
        }
        return true;
    };
}

std::vector<std::thread> StartListeners(model::Context& ctx, std::shared_ptr<queue::MqConsumer> consumer) {
    std::vector<std::thread> tasks;
    for (const auto& l : kListened) {
        std::string bare = l.name;
        std::string full = worker::NewTopic(bare);
        // The names are copied because the loop's strings are gone before the thread may run; the
        // copied shared_ptr keeps the consumer alive after QueueListen returns.
        tasks.emplace_back([&ctx, consumer, bare, full] { RunListener(ctx, consumer, bare, full); });
    }
    return tasks;
}

void QueueListen(model::Context& ctx) {
    std::shared_ptr<queue::MqConsumer> consumer;
    try {
        consumer = queue::InstanceConsumer();
    } catch (const queue::Error& e) {
        queue::FatalLog(ctx, "InstanceConsumer异常", e.what());
    }
    // Destroying a thread object that is neither joined nor detached would terminate the process.
    for (auto& t : StartListeners(ctx, consumer)) t.detach();
}

}  // namespace boot
