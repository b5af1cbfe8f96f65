// Identity numbers as logs may show them.
#pragma once

#include <string>

namespace stringutil {

// The first 3 and last 4 characters, every other one starred; a text of 7 characters or fewer
// is starred whole.
std::string MaskIdNumber(const std::string& id);

}  // namespace stringutil
