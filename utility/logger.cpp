#include "utility/logger.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace utility {

void InitLogger() { spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e [%^%l%$] %v"); }

void Info(std::string_view message) { spdlog::info("{}", message); }
void Error(std::string_view message) { spdlog::error("{}", message); }

void Fatal(std::string_view message) {
    spdlog::critical("{}", message);
    spdlog::shutdown();
    std::exit(1);
}

}  // namespace utility
