/*
 * Turns a six-field schedule text into one bitset per field and walks the UTC calendar for the
 * next second that matches. Parse has ParseField set the bits; Next tests them from month down to
 * second, jumping over whole months, days, hours or minutes that cannot match. The search changes
 * nothing in the schedule, so Next can be called again with its last answer.
 */
#include "internal/cron/schedule.h"

#include <charconv>
#include <ctime>
#include <vector>

namespace cron {
namespace {

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

struct Range {
    int lo, hi;
    const char* const* names;  // names[0] stands for `lo`, or nullptr
    int nameCount;
    const char* field;
};

// Keeps empty pieces: the middle one of "1,,2" reaches Value and is refused, while Parse drops
// those left by repeated spaces.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) return out;
        start = p + 1;
    }
}

int Value(std::string_view text, const Range& r) {
    if (r.names && text.size() == 3) {
        for (int i = 0; i < r.nameCount; ++i) {
            bool same = true;
            for (int k = 0; k < 3; ++k) same = same && (text[k] | 0x20) == r.names[i][k];
            if (same) return r.lo + i;
        }
    }
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text, so "5x" is refused.
    if (ec != std::errc() || p != text.data() + text.size())
        throw ScheduleError(std::string("bad value \"") + std::string(text) + "\" in the " + r.field +
                            " field");
    return v;
}

// Sets the bits of one field; answers whether it was "*" or "?".
template <size_t N>
bool ParseField(std::string_view text, const Range& r, std::bitset<N>& bits, int maxValue) {
    if (text.empty()) throw ScheduleError(std::string("empty ") + r.field + " field");
    bool star = text == "*" || text == "?";
    for (std::string_view part : Split(text, ',')) {
        int step = 1;
        auto slash = part.find('/');
        if (slash != std::string_view::npos) {
            step = Value(part.substr(slash + 1), Range{1, 1 << 20, nullptr, 0, r.field});
            part = part.substr(0, slash);
        }
        int lo, hi;
        if (part == "*" || part == "?") {
            lo = r.lo;
            hi = r.hi;
        } else if (auto dash = part.find('-'); dash != std::string_view::npos) {
            lo = Value(part.substr(0, dash), r);
            hi = Value(part.substr(dash + 1), r);
        } else {
            lo = hi = Value(part, r);
            if (slash != std::string_view::npos) hi = r.hi;  // "a/n": from a to the end
        }
        // maxValue lets weekday 7 through though "*" ends at 6. A reversed range such as "22-2" is
        // refused, not wrapped.
        if (step < 1 || lo < r.lo || hi > maxValue || lo > hi)
            throw ScheduleError(std::string("value out of range in the ") + r.field + " field");
        // Weekdays "5-7" set bits 5, 6 and 0; in the other fields the modulo changes nothing.
        for (int v = lo; v <= hi; v += step) bits.set(static_cast<size_t>(v % static_cast<int>(N)));
    }
    return star;
}

}  // namespace

Schedule Schedule::Parse(std::string_view expr) {
    std::vector<std::string_view> f;
    for (std::string_view part : Split(expr, ' '))
        if (!part.empty()) f.push_back(part);
    if (f.size() != 6)
        throw ScheduleError("a schedule has six fields (second minute hour day month weekday): \"" +
                            std::string(expr) + "\"");
    Schedule s;
    ParseField(f[0], Range{0, 59, nullptr, 0, "second"}, s.sec_, 59);
    ParseField(f[1], Range{0, 59, nullptr, 0, "minute"}, s.min_, 59);
    ParseField(f[2], Range{0, 23, nullptr, 0, "hour"}, s.hour_, 23);
    s.domStar_ = ParseField(f[3], Range{1, 31, nullptr, 0, "day of month"}, s.dom_, 31);
    ParseField(f[4], Range{1, 12, kMonths, 12, "month"}, s.month_, 12);
    // 7 is Sunday as well (kept modulo 7).
    s.dowStar_ = ParseField(f[5], Range{0, 6, kDays, 7, "day of week"}, s.dow_, 7);
    return s;
}

bool Schedule::DayMatches(int mday, int wday) const {
    bool d = dom_.test(static_cast<size_t>(mday)), w = dow_.test(static_cast<size_t>(wday));
    // A starred field has all its bits set, so the other one decides; "or" here would match each
    // day.
    if (domStar_ || dowStar_) return d && w;
    return d || w;
}

std::optional<Time> Schedule::Next(Time t) const {
    // One second on, or an answer passed back in would return itself.
    std::time_t start = static_cast<std::time_t>(t.time_since_epoch().count()) + 1;
    std::tm tm{};
    gmtime_r(&start, &tm);
    // Ends the search for a day that never comes, such as 30 February.
    const int lastYear = tm.tm_year + 5;
    // timegm carries fields that have run over, so 32 January becomes 1 February, and gmtime_r
    // sets the weekday that DayMatches needs.
    auto normalise = [&] {
        std::time_t x = timegm(&tm);
        gmtime_r(&x, &tm);
    };
    for (;;) {
        if (tm.tm_year > lastYear) return std::nullopt;
        if (!month_.test(static_cast<size_t>(tm.tm_mon + 1))) {
            // The smaller fields go back to their minimum, or earlier matches in the new month
            // would be missed. The loop then starts again from the month, since a carry can reach
            // it.
            tm.tm_mon += 1, tm.tm_mday = 1, tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
            normalise();
            continue;
        }
        if (!DayMatches(tm.tm_mday, tm.tm_wday)) {
            tm.tm_mday += 1, tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
            normalise();
            continue;
        }
        if (!hour_.test(static_cast<size_t>(tm.tm_hour))) {
            tm.tm_hour += 1, tm.tm_min = tm.tm_sec = 0;
            normalise();
            continue;
        }
        if (!min_.test(static_cast<size_t>(tm.tm_min))) {
            tm.tm_min += 1, tm.tm_sec = 0;
            normalise();
            continue;
        }
        if (!sec_.test(static_cast<size_t>(tm.tm_sec))) {
            tm.tm_sec += 1;
            normalise();
            continue;
        }
        return Time(std::chrono::seconds(timegm(&tm)));
    }
}

}  // namespace cron
