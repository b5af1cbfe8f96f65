// The Redis stream of a queue topic as the Redis-streams driver writes it ("mall" + topic under
// the suite's key prefix): the message bodies, and the stream's removal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

std::vector<nlohmann::ordered_json> StreamBodies(const std::string& prefix, const std::string& topic);
void DropStream(const std::string& prefix, const std::string& topic);

}  // namespace testsupport
