// Queue topic names: the prefix (`queue.kafka.topic_prefix`, "mall" when missing or empty,
// for every driver) followed directly by the bare name ("send_email" -> "mallsend_email").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace worker {

// The prefix as configured now.
std::string TopicPrefix();
// The full broker name of a bare topic name, with the prefix read at this call.
std::string NewTopic(std::string_view name);

// The bare names of the topic table, "test" first, then the listened topics.
const std::vector<std::string>& TopicNames();

}  // namespace worker
