// The plain process log of the start-up, install and upgrade: one line on standard error.
#pragma once

#include <string_view>

namespace release {
void Log(std::string_view line);
}  // namespace release
