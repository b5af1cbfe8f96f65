// Six-field schedules: second minute hour day-of-month month day-of-week, in UTC.
// Each field takes "*", "?" (day fields), a number, a range "a-b", a step "*/n" or "a-b/n",
// and comma-separated lists of these; months and weekdays also take their three-letter
// English names. Day of week counts 0 (or 7) = Sunday. When both day fields are restricted a
// day matching either one counts; when one of them is "*" or "?" only the other one counts.
#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cron {

using Time = std::chrono::sys_seconds;

class ScheduleError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Schedule {
public:
    // Throws ScheduleError naming the field that does not parse.
    static Schedule Parse(std::string_view expr);

    // The first time strictly after `t` that the schedule names; none within five years.
    std::optional<Time> Next(Time t) const;

private:
    std::bitset<60> sec_, min_;
    std::bitset<24> hour_;
    std::bitset<32> dom_;
    std::bitset<13> month_;
    std::bitset<7> dow_;
    bool domStar_ = false, dowStar_ = false;

    bool DayMatches(int mday, int wday) const;
};

}  // namespace cron
