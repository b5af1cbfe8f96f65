/*
 * Publishes ready-made JSON through the process's producer, expanding the bare topic to its full
 * name on the way.
 */
#include "app/service/job/job.h"

#include "app/factory/queue/queue.h"
#include "boot/worker/topic.h"

namespace job {

void SendJson(model::Context& ctx, std::string_view json, std::string_view topic) {
    std::shared_ptr<queue::MqProducer> producer;
    try {
        producer = queue::InstanceProducer();
    } catch (const queue::Error& e) {
        // Must not return: producer is still null here and is dereferenced below.
        queue::FatalLog(ctx, "InstanceProducer异常", e.what());
    }
    producer->SendByteMsg(worker::NewTopic(topic), json, "");
}

}  // namespace job
