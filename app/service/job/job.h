// The one way to publish a job: the message record and the bare topic name.
//
//   job::SendMsg(ctx, kfkservice::MessageEmail{...}, "send_email");   // to "mallsend_email"
#pragma once

#include <string>
#include <string_view>

#include "app/model/context.h"
#include "utility/record/record_json.h"

namespace job {

// Publishes the JSON text to the full name of the bare topic through the process's producer.
// Throws queue::Error when the broker refuses it; ends the process with "InstanceProducer异常"
// when no producer can be built.
void SendJson(model::Context& ctx, std::string_view json, std::string_view topic);

// Encodes the record as JSON and publishes it (see SendJson).
template <class T>
void SendMsg(model::Context& ctx, const T& message, std::string_view topic) {
    SendJson(ctx, rec::ToJson(message).dump(), topic);
}

}  // namespace job
