// The queue listeners: one task per listened topic, all on one consumer, each handing its
// topic's messages one after another to the topic's worker.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/factory/queue/queue.h"
#include "app/model/context.h"

namespace boot {

// Starts the listeners on a consumer of the queue group and returns at once; they run for the
// life of the process. Ends the process when no consumer can be built ("InstanceConsumer异常")
// or a listener cannot start.
void QueueListen(model::Context& ctx);

// The listener tasks on the given consumer, in the order of the topic table; the caller joins
// or detaches them (tests stop the consumer and join).
std::vector<std::thread> StartListeners(model::Context& ctx, std::shared_ptr<queue::MqConsumer> consumer);

// The handler the listener of a bare topic gives to the driver: calls the worker, logs its
// error; false when the worker failed (true regardless for "trans_good"), so that the driver
// delivers the message again.
// Empty when the topic has no worker.
queue::Handler ListenerHandler(model::Context& ctx, const std::string& bareTopic, const std::string& fullTopic);

}  // namespace boot
