// Date-times as the system stores them: UTC, whole seconds.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utility {

struct DateTime {
    int64_t unix = 0;  // seconds since the Unix epoch, UTC

    static DateTime Now();
    static DateTime FromUnix(int64_t s) { return DateTime{s}; }
    // "YYYY-MM-DD HH:MM:SS" (also "YYYY-MM-DDTHH:MM:SS" and a bare "YYYY-MM-DD").
    static std::optional<DateTime> Parse(std::string_view text);

    std::string Format() const;      // "YYYY-MM-DD HH:MM:SS"
    std::string FormatDate() const;  // "YYYY-MM-DD"

    auto operator<=>(const DateTime&) const = default;
};

}  // namespace utility
