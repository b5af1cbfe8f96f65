/*
 * Joins the worker's topic prefix and a name with an underscore.
 */
#include "app/service/kfkservice/kfkservice.h"

#include "boot/worker/topic.h"

namespace kfkservice {

Topic NewTopic(std::string_view name) { return worker::TopicPrefix() + "_" + std::string(name); }

}  // namespace kfkservice
