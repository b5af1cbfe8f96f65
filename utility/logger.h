// The framework logger (info, error, fatal) over spdlog.
#pragma once

#include <string_view>

namespace utility {

// Sets the default logger's pattern; idempotent.
void InitLogger();

// Plain-text log lines of the framework logger. Prefer these to spdlog's formatting templates
// in ordinary source files: each formatted call site costs seconds of compile time.
void Info(std::string_view message);
void Error(std::string_view message);

// Writes a fatal line and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace utility
