/*
 * Turns a rule text into a RuleSet and judges a request's raw JSON values against it. ParseRules
 * checks the text, splits the chain into Rule objects with their numbers, items and compiled
 * patterns, and then hands out the messages by position. CheckField runs a field's rules in order
 * through Passes, which settles the empty value first and then picks a predicate by rule kind; a
 * failing rule gets its text from RuleMessage. The rules keep views into the rule text and
 * failures keep pointers into the RuleSet, so both must outlive what is derived from them. The
 * predicates share no mutable state and work only on their arguments.
 */
#include "utility/record/validation.h"

#include <arpa/inet.h>
#include <regex.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "utility/record/record_json.h"

namespace rec {

namespace {

using detail::TrimText;

// Cuts at commas and trims each piece, so "0, 3" gives "0" and "3". There is no quoting, so an
// item cannot contain a comma. An empty input still gives one empty item.
std::vector<std::string> SplitItems(std::string_view s) {
    std::vector<std::string> out;
    while (true) {
        size_t comma = s.find(',');
        // On the last item comma is npos, and substr(0, npos) takes everything that is left.
        out.emplace_back(TrimText(s.substr(0, comma)));
        if (comma == std::string_view::npos) return out;
        s.remove_prefix(comma + 1);
    }
}

// The parse result is ignored because ParseRules calls this only for arguments that ArgFits has
// already accepted as numbers or counts.
double ToDouble(std::string_view s) {
    double d = 0;
    detail::ParseDouble(s, d);
    return d;
}

// POSIX extended syntax with the Perl classes \d \w \s (and capitals) spelled out.
std::string ToPosixPattern(std::string_view p) {
    std::string out;
    bool inBracket = false;
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        // A backslash at the very end of the pattern skips this block and is copied as it is,
        // leaving regcomp to judge it.
        if (c == '\\' && i + 1 < p.size()) {
            char n = p[i + 1];
            const char* cls = nullptr;
            bool negated = n == 'D' || n == 'W' || n == 'S';
            switch (n) {
                case 'd':
                case 'D':
                    cls = "0-9";
                    break;
                case 'w':
                case 'W':
                    // Written without outer brackets so that the same text fits both uses: \w
                    // becomes "[[:alnum:]_]" on its own, while "[\w-]" becomes "[[:alnum:]_-]".
                    cls = "[:alnum:]_";
                    break;
                case 's':
                case 'S':
                    cls = "[:space:]";
                    break;
                default:
                    break;
            }
            if (cls) {
                // A bracket expression can only be negated as a whole, so something like "[a\D]"
                // has no direct POSIX spelling and is refused.
                if (inBracket && negated) throw std::invalid_argument("negated class inside brackets");
                if (inBracket)
                    out += cls;
                else
                    out += std::string(negated ? "[^" : "[") + cls + "]";
                ++i;
                continue;
            }
            // Outside brackets an escape is copied as a pair, so that the "[" of "\[" is not taken
            // for the start of a bracket expression. Inside brackets POSIX treats the backslash as
            // an ordinary character, so it falls through and is copied alone.
            if (!inBracket) {
                out += c;
                out += n;
                ++i;
                continue;
            }
        }
        if (!inBracket && c == '[') {
            inBracket = true;
            out += c;
            // A "]" directly after "[" or "[^" is a literal member in POSIX. It is copied here so
            // that the check further down does not take it for the end of the brackets.
            if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
            if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
            continue;
        }
        // A named class is copied whole, since its own "]" would otherwise clear inBracket too
        // early. In "[[:alpha:]x]" only the last "]" ends the expression.
        if (inBracket && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:class:]
            size_t end = p.find(":]", i + 2);
            if (end != std::string_view::npos) {
                out.append(p.substr(i, end + 2 - i));
                i = end + 1;
                continue;
            }
        }
        if (inBracket && c == ']') inBracket = false;
        out += c;
    }
    return out;
}

// The rule text check only asks that a regex argument is not empty, so a malformed pattern first
// shows up here, as an exception out of ParseRules.
std::shared_ptr<const void> CompilePattern(std::string_view pattern) {
    std::string posix = ToPosixPattern(pattern);
    auto* re = new regex_t;
    // REG_NOSUB asks for a plain yes or no, which is why MatchesPattern passes no match array to
    // regexec.
    if (regcomp(re, posix.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        delete re;
        throw std::invalid_argument("invalid regex pattern: " + std::string(pattern));
    }
    // The pointer is held as void, so the deleter has to restore the type. It calls regfree before
    // delete because regcomp allocates memory inside the regex_t. Copies of a Rule share the one
    // compiled pattern.
    return std::shared_ptr<const void>(re, [](const void* p) {
        auto* r = static_cast<regex_t*>(const_cast<void*>(p));
        regfree(r);
        delete r;
    });
}

// ---- value predicates ---------------------------------------------------------------------

size_t CountChars(std::string_view s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 & C0 is
    // C0 and counts, A9 & C0 is 80 and does not, so the length is 1. The encoding itself is not
    // validated.
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Reads at most maxDigits digits from position i and leaves i after them, even when it returns
// false for too few. With limits 2 and 2, "123" gives 12 and leaves the "3" for the caller to
// reject. The small limits used by the callers also keep out from overflowing.
bool ReadNumber(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits, int& out) {
    size_t start = i;
    out = 0;
    while (i < s.size() && i - start < maxDigits && detail::IsDigit(s[i])) out = out * 10 + (s[i++] - '0');
    return i - start >= minDigits;
}

bool IsCalendarDate(int y, int m, int d) {
    using namespace std::chrono;
    // The lower bounds are tested before the casts to unsigned. The ok() call then applies month
    // lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
    return m >= 1 && m <= 12 && d >= 1 &&
           year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok();
}

// [ T]HH:MM[:SS[.fraction]][Z|+HH[:MM]|-HH[:MM]] up to the end.
bool IsTimeOfDay(std::string_view s, size_t i) {
    // The time is optional, so a date that ends exactly at i is complete.
    if (i == s.size()) return true;
    if (s[i] != ' ' && s[i] != 'T') return false;
    ++i;
    int h = 0, mi = 0, sec = 0;
    // Relies on left-to-right evaluation: the hour is read, then i is checked against the end
    // before s[i++] consumes the colon, and only then are the minutes read.
    if (!ReadNumber(s, i, 2, 2, h) || i >= s.size() || s[i++] != ':' || !ReadNumber(s, i, 2, 2, mi))
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadNumber(s, i, 2, 2, sec)) return false;
        if (i < s.size() && s[i] == '.') {
            size_t start = ++i;
            while (i < s.size() && detail::IsDigit(s[i])) ++i;
            // A dot must be followed by at least one digit, so "10:20:30." fails.
            if (i == start) return false;
        }
    }
    // Second 60 is let through for leap seconds.
    if (h > 23 || mi > 59 || sec > 60) return false;
    if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
        int zh = 0, zm = 0;
        if (!ReadNumber(s, i, 2, 2, zh)) return false;
        // The colon in the offset is optional, so "+0800" is accepted as well as "+08:00", and
        // "+08" alone leaves zm at 0.
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size() && !ReadNumber(s, i, 2, 2, zm)) return false;
        if (zh > 23 || zm > 59) return false;
    }
    return i == s.size();
}

bool IsDate(std::string_view s) {
    size_t i = 0;
    int y = 0, m = 0, d = 0;
    // Takes the compact layout only when the text starts with eight digits and no ninth follows.
    // "20240105 10:00" goes this way, while "2024-1-5" takes the branch with separators.
    bool compact = s.size() >= 8;
    for (size_t k = 0; compact && k < 8; ++k) compact = detail::IsDigit(s[k]);
    if (compact && (s.size() == 8 || !detail::IsDigit(s[8]))) {
        // These results need no check, because the eight characters are already known to be
        // digits.
        ReadNumber(s, i, 4, 4, y);
        ReadNumber(s, i, 2, 2, m);
        ReadNumber(s, i, 2, 2, d);
    } else {
        if (!ReadNumber(s, i, 4, 4, y) || i >= s.size()) return false;
        // The first separator fixes the second one: "2024/1/5" passes, "2024-1/5" does not.
        char sep = s[i++];
        if (sep != '-' && sep != '/' && sep != '.') return false;
        if (!ReadNumber(s, i, 1, 2, m) || i >= s.size() || s[i++] != sep || !ReadNumber(s, i, 1, 2, d))
            return false;
    }
    // i now stands just after the day, which is where IsTimeOfDay takes over.
    return IsCalendarDate(y, m, d) && IsTimeOfDay(s, i);
}

bool MatchesDateFormat(std::string_view fmt, std::string_view s) {
    // -1 means the format did not ask for that date part; ReadNumber replaces it with 0 or more.
    // The time parts can start at 0 because 0 is valid for them.
    int y = -1, m = -1, d = -1, h = 0, mi = 0, sec = 0;
    struct Part {
        char letter;
        size_t minDigits, maxDigits;
        int* target;
    };
    // One row per format letter with its digit limits. Several letters may write to the same
    // target, such as 'm' and 'n', so a new letter needs only a row here unless its value has to
    // be adjusted like 'y'.
    const Part parts[] = {{'Y', 4, 4, &y},  {'y', 2, 2, &y},  {'m', 2, 2, &m}, {'n', 1, 2, &m},
                          {'d', 2, 2, &d},  {'j', 1, 2, &d},  {'H', 2, 2, &h}, {'G', 1, 2, &h},
                          {'i', 2, 2, &mi}, {'s', 2, 2, &sec}};
    size_t i = 0;
    for (size_t f = 0; f < fmt.size(); ++f) {
        char c = fmt[f];
        const Part* part = nullptr;
        for (const auto& p : parts) {
            if (p.letter == c) part = &p;
        }
        if (part) {
            if (!ReadNumber(s, i, part->minDigits, part->maxDigits, *part->target)) return false;
            // Two-digit years belong to this century: "24" becomes 2024 and "99" becomes 2099.
            if (c == 'y') y += 2000;
            continue;
        }
        // A quoted character is compared as itself, so the format "Y\m" expects a four-digit year
        // followed by the letter m.
        if (c == '\\' && f + 1 < fmt.size()) c = fmt[++f];
        if (i >= s.size() || s[i++] != c) return false;
    }
    // Text left over after the format is used up is a failure, as is a time out of range.
    if (i != s.size() || h > 23 || mi > 59 || sec > 60) return false;
    if (m != -1 && (m < 1 || m > 12)) return false;
    if (d != -1 && (d < 1 || d > 31)) return false;
    // The real calendar check needs all three parts. A format such as "m-d" gets only the range
    // checks above, so "02-30" passes there.
    if (y != -1 && m != -1 && d != -1) return IsCalendarDate(y, m, d);
    return true;
}

bool IsAlnum(char c) { return detail::IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Works on ASCII labels separated by dots. A leading, trailing or doubled dot produces an empty
// label and fails, so "example.com." is refused.
bool IsDomainName(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    size_t labels = 0;
    std::string_view last;
    while (true) {
        size_t dot = s.find('.');
        std::string_view label = s.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!IsAlnum(c) && c != '-') return false;
        }
        ++labels;
        last = label;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    char first = last.front();
    return labels >= 2 && !detail::IsDigit(first);
}

bool IsEmail(std::string_view s) {
    size_t at = s.rfind('@');
    if (at == std::string_view::npos || s.size() > 254) return false;
    std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
    constexpr std::string_view kLocalExtra = "!#$%&'*+/=?^_`{|}~.-";
    char prev = 0;
    for (char c : local) {
        if (!IsAlnum(c) && kLocalExtra.find(c) == std::string_view::npos) return false;
        // Together with the front and back tests this lets dots stand only between other
        // characters: "a.b" passes, "a..b" does not.
        if (c == '.' && prev == '.') return false;
        prev = c;
    }
    return IsDomainName(domain);
}

bool IsUrl(std::string_view s) {
    size_t sep = s.find("://");
    if (sep == std::string_view::npos) return false;
    std::string scheme(s.substr(0, sep));
    for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (scheme != "http" && scheme != "https" && scheme != "ftp" && scheme != "file") return false;
    std::string_view rest = s.substr(sep + 3);
    if (rest.empty()) return false;
    // After the scheme only the character set is checked; host, port and path are not taken apart.
    // Spaces and non-ASCII bytes are refused and have to be percent-encoded.
    constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    for (char c : rest) {
        if (!IsAlnum(c) && kAllowed.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool IsIp(std::string_view s) {
    // The longest textual IPv6 form, with an embedded IPv4 tail, has 45 characters. inet_pton
    // reads a C string, so without the NUL test it would judge only the part before an embedded
    // NUL.
    if (s.empty() || s.size() > 45 || s.find('\0') != std::string_view::npos) return false;
    std::string text(s);
    // 16 bytes hold an IPv6 address, the larger of the two results inet_pton writes here.
    unsigned char buf[16];
    return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool IsPhone(std::string_view s) {
    // The length is tested first, which makes the reads of s[0] and s[1] valid.
    if (s.size() != 11 || s[0] != '1' || s[1] < '3' || s[1] > '9') return false;
    for (char c : s) {
        if (!detail::IsDigit(c)) return false;
    }
    return true;
}

bool MatchesPattern(const Rule& rule, std::string_view s) {
    // regexec stops at a NUL just as inet_pton does, so text containing one is refused rather than
    // matched in part.
    if (!rule.pattern || s.find('\0') != std::string_view::npos) return false;
    std::string text(s);
    // regexec looks for a match anywhere in the text: the pattern "\d+" accepts "a1b", and a rule
    // for the whole value needs "^" and "$". The cast must name the type that CompilePattern
    // allocated.
    return regexec(static_cast<const regex_t*>(rule.pattern.get()), text.c_str(), 0, nullptr, 0) == 0;
}

// The number a raw value holds: a JSON number, or text that parses as a finite number.
bool NumberOf(const Json& v, double& out) {
    if (v.is_number()) {
        out = v.get<double>();
        return std::isfinite(out);
    }
    // Booleans, lists and objects hold no number, so min, max, between and float fail on them.
    if (!v.is_string()) return false;
    return detail::ParseDouble(v.get_ref<const std::string&>(), out) && std::isfinite(out);
}

// Counts elements for a list, keys for an object and characters for a scalar. A number is measured
// by its text, not its magnitude.
size_t LengthOf(const Json& v) {
    if (v.is_structured()) return v.size();
    if (v.is_string()) return CountChars(v.get_ref<const std::string&>());
    return CountChars(detail::ScalarText(v));
}

bool IsInteger(const Json& v) {
    if (v.is_number_integer()) return true;
    if (v.is_number_float()) {
        double d = v.get<double>();
        // A float counts when it has no fraction: 3.0 passes, 3.5 does not.
        return std::isfinite(d) && std::trunc(d) == d;
    }
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    int64_t i = 0;
    uint64_t u = 0;
    // The unsigned attempt covers whole numbers above the int64_t range.
    return detail::ParseInt(s, i) || detail::ParseUInt(s, u);
}

bool IsBooleanText(const Json& v) {
    if (v.is_boolean()) return true;
    if (v.is_structured()) return false;
    // Text is trimmed and lowered before the comparison, so " Yes " is accepted.
    std::string t(TrimText(detail::ScalarText(v)));
    for (char& c : t) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (std::string_view ok : {"1", "0", "true", "false", "on", "off", "yes", "no"}) {
        if (t == ok) return true;
    }
    return false;
}

bool IsJsonText(const Json& v) {
    if (!v.is_string()) return true;  // objects, lists, numbers and booleans are JSON already
    // accept only checks the syntax: it builds no value and does not throw on malformed text.
    return Json::accept(v.get_ref<const std::string&>());
}

// Whether another field's value equals `want`, comparing by the field's type.
bool OtherFieldIs(const FieldInput& in, std::string_view field, std::string_view want) {
    const Json* other = in.params ? in.params->Find(field) : nullptr;
    std::string_view type = in.typeOf ? in.typeOf(field) : std::string_view{};
    // An absent field and an explicit null are treated alike in each of the branches below.
    bool blank = !other || other->is_null();
    if (type == "boolean") {
        bool have = false;
        if (!blank && other->is_boolean())
            have = other->get<bool>();
        else if (!blank && !other->is_structured())
            have = detail::ParseBool(detail::ScalarText(*other));
        return have == detail::ParseBool(want);
    }
    if (type == "integer" || type == "number") {
        // have stays 0 for a blank field, so "required-if:count,0" holds when an integer field
        // count is not sent.
        double have = 0, expect = 0;
        if (!detail::ParseDouble(want, expect)) return false;
        if (!blank && !NumberOf(*other, have)) return false;
        return have == expect;
    }
    if (!blank && other->is_structured()) return false;
    // A blank field compares as empty text. The items of a parsed required-if are never empty, so
    // a blank field that is neither boolean nor numeric does not trigger the rule.
    return (blank ? std::string() : detail::ScalarText(*other)) == want;
}

bool RequiredIfHolds(const Rule& rule, const FieldInput& in) {
    // Items alternate between field and value, and one matching pair is enough:
    // "required-if:type,1,type,2" holds when type is 1 or 2.
    for (size_t i = 0; i + 1 < rule.items.size(); i += 2) {
        if (OtherFieldIs(in, rule.items[i], rule.items[i + 1])) return true;
    }
    return false;
}

// Compares text with text, using the value's scalar form. A list or object is in no item list, so
// for a non-empty one the in rule fails and the not-in rule passes.
bool In(const Rule& rule, const Json& v) {
    if (v.is_structured()) return false;
    std::string text = detail::ScalarText(v);
    for (const auto& item : rule.items) {
        if (item == text) return true;
    }
    return false;
}

// A scalar's text for the text rules; structured values never pass them.
bool TextOf(const Json& v, std::string& out) {
    if (v.is_structured()) return false;
    out = detail::ScalarText(v);
    return true;
}

// Works in two stages: the required rules are decided first since they alone look at an empty
// value, then the other rules judge a value known to be present.
bool Passes(const Rule& rule, const FieldInput& in) {
    const Json* value = in.value;
    bool empty = IsEmptyParam(value);
    switch (rule.kind) {
        case RuleKind::Required:
            return !empty;
        case RuleKind::RequiredIf:
            return !empty || !RequiredIfHolds(rule, in);
        default:
            break;
    }
    // This return also guards the dereference below, because IsEmptyParam is true for a null
    // pointer.
    if (empty) return true;
    const Json& v = *value;
    double n = 0;
    std::string text;
    switch (rule.kind) {
        case RuleKind::In:
            return In(rule, v);
        case RuleKind::NotIn:
            return !In(rule, v);
        case RuleKind::Between:
            return NumberOf(v, n) && n >= rule.lo && n <= rule.hi;
        case RuleKind::Min:
            return NumberOf(v, n) && n >= rule.lo;
        case RuleKind::Max:
            // The limit is in lo, not hi: ParseRules stores the argument of a one-argument rule in
            // lo, for max and max-length too.
            return NumberOf(v, n) && n <= rule.lo;
        case RuleKind::Length: {
            double len = static_cast<double>(LengthOf(v));
            return len >= rule.lo && len <= rule.hi;
        }
        case RuleKind::MinLength:
            return static_cast<double>(LengthOf(v)) >= rule.lo;
        case RuleKind::MaxLength:
            return static_cast<double>(LengthOf(v)) <= rule.lo;
        case RuleKind::Size:
            return static_cast<double>(LengthOf(v)) == rule.lo;
        case RuleKind::Integer:
            return IsInteger(v);
        case RuleKind::Float:
            return NumberOf(v, n);
        case RuleKind::Boolean:
            return IsBooleanText(v);
        case RuleKind::JsonText:
            return IsJsonText(v);
        case RuleKind::Date:
            return TextOf(v, text) && IsDate(text);
        case RuleKind::DateFormat:
            return TextOf(v, text) && MatchesDateFormat(rule.arg, text);
        case RuleKind::Email:
            return TextOf(v, text) && IsEmail(text);
        case RuleKind::Url:
            return TextOf(v, text) && IsUrl(text);
        case RuleKind::Domain:
            return TextOf(v, text) && IsDomainName(text);
        case RuleKind::Ip:
            return TextOf(v, text) && IsIp(text);
        case RuleKind::Phone:
            return TextOf(v, text) && IsPhone(text);
        case RuleKind::Regex:
            return TextOf(v, text) && MatchesPattern(rule, text);
        // Already answered by the first switch; listed so that this switch names them.
        case RuleKind::Required:
        case RuleKind::RequiredIf:
            break;
    }
    return false;
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += ", ";
        out += i;
    }
    return out;
}

}  // namespace

// Counts required-if whether or not its condition holds, since no record is at hand here.
bool RuleSet::HasRequired() const {
    for (const auto& r : rules) {
        if (r.IsRequired()) return true;
    }
    return false;
}

RuleSet ParseRules(std::string_view text) {
    // The rest of the function leans on this check: names are found in kRuleSpecs, two-argument
    // rules have exactly two items, and there are no more messages than rules.
    if (auto err = RuleTextError(text); !err.empty()) {
        throw std::invalid_argument("validation rule \"" + std::string(text) + "\": " + std::string(err));
    }
    RuleSet out;
    auto parts = detail::SplitRuleText(text);
    detail::RuleCursor cursor(parts.chain);
    std::string_view name, arg;
    while (cursor.Next(name, arg)) {
        // bail sets a flag for the whole chain wherever it stands and adds no Rule. That keeps
        // messages aligned: in "bail|required|min:1#a#b", "a" goes to required and "b" to min.
        if (name == "bail") {
            out.bail = true;
            continue;
        }
        const auto* spec = &detail::kRuleSpecs[detail::FindRuleSpec(name)];
        Rule r;
        r.kind = spec->kind;
        // Refers to the static table, whereas arg and message are views into the caller's text.
        r.name = spec->name;
        r.arg = arg;
        switch (spec->shape) {
            case detail::ArgShape::Number:
            case detail::ArgShape::Count:
                r.lo = ToDouble(arg);
                break;
            case detail::ArgShape::TwoNumbers:
            case detail::ArgShape::TwoCounts: {
                // For "between:0,3" this gives lo = 0 and hi = 3.
                auto items = SplitItems(arg);
                r.lo = ToDouble(items[0]);
                r.hi = ToDouble(items[1]);
                break;
            }
            case detail::ArgShape::List:
            case detail::ArgShape::Pairs:
                r.items = SplitItems(arg);
                break;
            case detail::ArgShape::Text:
            case detail::ArgShape::None:
                break;
        }
        if (r.kind == RuleKind::Regex) r.pattern = CompilePattern(arg);
        out.rules.push_back(std::move(r));
    }
    std::string_view messages = parts.messages, message;
    bool more = parts.hasMessages;
    // Messages are matched to rules by position. Rules beyond the last message keep an empty one
    // and fall back to the default text.
    for (size_t i = 0; detail::NextMessage(messages, more, message); ++i) out.rules[i].message = message;
    return out;
}

// Default texts quote the argument as written instead of printing lo and hi, so "min:1.50" reads
// "must be at least 1.50".
std::string RuleMessage(const Rule& rule, std::string_view field) {
    if (!rule.message.empty()) return std::string(rule.message);
    std::string f = "The " + std::string(field) + " field ";
    std::string a(rule.arg);
    // Joins the two halves of the argument around the comma: "0, 3" with " and " gives "0 and 3".
    // It expects the single comma that the argument check guarantees for between and length.
    auto two = [&](std::string_view joiner) {
        size_t comma = a.find(',');
        return std::string(TrimText(std::string_view(a).substr(0, comma))) + std::string(joiner) +
               std::string(TrimText(std::string_view(a).substr(comma + 1)));
    };
    switch (rule.kind) {
        case RuleKind::Required:
        case RuleKind::RequiredIf:
            return f + "is required";
        case RuleKind::In:
            return f + "must be one of: " + Join(rule.items);
        case RuleKind::NotIn:
            return f + "must not be one of: " + Join(rule.items);
        case RuleKind::Between:
            return f + "must be between " + two(" and ");
        case RuleKind::Min:
            return f + "must be at least " + a;
        case RuleKind::Max:
            return f + "must be at most " + a;
        case RuleKind::Length:
            return f + "length must be between " + two(" and ");
        case RuleKind::MinLength:
            return f + "length must be at least " + a;
        case RuleKind::MaxLength:
            return f + "length must be at most " + a;
        case RuleKind::Size:
            return f + "length must be " + a;
        case RuleKind::Integer:
            return f + "must be an integer";
        case RuleKind::Float:
            return f + "must be a number";
        case RuleKind::Boolean:
            return f + "must be a boolean";
        case RuleKind::Date:
            return f + "must be a valid date";
        case RuleKind::DateFormat:
            return f + "must be a date of the format " + a;
        case RuleKind::Email:
            return f + "must be a valid e-mail address";
        case RuleKind::Url:
            return f + "must be a valid URL";
        case RuleKind::Domain:
            return f + "must be a valid domain";
        case RuleKind::Ip:
            return f + "must be a valid IP address";
        case RuleKind::Phone:
            return f + "must be a valid mobile phone number";
        case RuleKind::JsonText:
            return f + "must be valid JSON";
        case RuleKind::Regex:
            return f + "is not in the expected format";
    }
    return f + "is not valid";
}

const Json* ParamView::Find(std::string_view field) const {
    // Defaults are searched first, so one listed for a field hides a request key of that name. If
    // a field is listed twice, the first entry wins.
    for (size_t i = 0; i < defaultCount; ++i) {
        if (SameKey(defaults[i].field, field)) return defaults[i].value;
    }
    return object ? FindKey(*object, field) : nullptr;
}

// Text is not trimmed, so a string of blanks is not empty; neither are 0 and false.
bool IsEmptyParam(const Json* value) {
    if (!value || value->is_null()) return true;
    if (value->is_string()) return value->get_ref<const std::string&>().empty();
    if (value->is_structured()) return value->empty();
    return false;
}

bool CheckField(const RuleSet& rules, const FieldInput& in, bool firstOnly, std::vector<RuleFailure>& out) {
    bool ok = true;
    for (const auto& rule : rules.rules) {
        if (Passes(rule, in)) continue;
        ok = false;
        // The failure points at the Rule inside rules, so the RuleSet must stay alive and
        // unchanged while out is in use. Earlier entries in out are kept, which lets a caller
        // gather the failures of several fields in one vector.
        out.push_back({&rule, RuleMessage(rule, in.field)});
        if (firstOnly || rules.bail) break;
    }
    return ok;
}

}  // namespace rec
