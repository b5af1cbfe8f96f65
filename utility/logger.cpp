#include "utility/logger.h"

#include <spdlog/spdlog.h>

#include "utility/exithooks.h"

namespace utility {

void InitLogger() { spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e [%^%l%$] %v"); }

void Info(std::string_view message) { spdlog::info("{}", message); }
void Error(std::string_view message) { spdlog::error("{}", message); }

void Fatal(std::string_view message) {
    spdlog::critical("{}", message);
    // Background work stops first: it may still log.
    RunExitHooks();
    spdlog::shutdown();
    Exit(1);
}

}  // namespace utility
