// The framework logger (info, error, fatal) over spdlog.
#pragma once

#include <string_view>

namespace utility {

// Sets the default logger's pattern; idempotent.
void InitLogger();

// Writes a fatal line and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace utility
