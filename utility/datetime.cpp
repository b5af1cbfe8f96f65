/*
 * Converts between whole seconds since the Unix epoch and calendar text, using UTC in both
 * directions so the machine's time zone has no influence.
 */
#include "utility/datetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace utility {

DateTime DateTime::Now() {
    using namespace std::chrono;
    return DateTime{duration_cast<seconds>(system_clock::now().time_since_epoch()).count()};
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::string t(text);
    int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    if (n != 6) {
        // The failed full match may already have stored part of a time; a bare date must mean
        // midnight.
        h = mi = s = 0;
        char tail = 0;
        // The extra character detects anything after the day: "2024-05-01x" converts four items
        // and is refused.
        n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail);
        if (n != 3) return std::nullopt;
    }
    // Second 60 is let through for leap seconds and carries over in the sum below: 23:59:60
    // becomes 00:00:00 of the next day.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses dates that pass the plain range check but do not exist, such as 30 February.
    if (!ymd.ok()) return std::nullopt;
    auto days = sys_days{ymd}.time_since_epoch();
    return DateTime{duration_cast<seconds>(days).count() + h * 3600 + mi * 60 + s};
}

std::string DateTime::Format() const {
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string DateTime::FormatDate() const { return Format().substr(0, 10); }

}  // namespace utility
