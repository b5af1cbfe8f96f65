/*
 * The non-template helpers behind record decoding and request binding: they match request keys to
 * field names, read numbers and booleans from text, and write values back as text. FindKey prefers
 * an exact key and falls back on SameKey. The number parsers answer false for text they can't
 * read, while ParseBool gives an answer for every text.
 */
#include "utility/record/record_json.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "utility/stringutil/stringutil.h"

namespace rec {

static bool IsKeySeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t'; }

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string NormalizeKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (!IsKeySeparator(c)) out.push_back(LowerAscii(c));
    }
    return out;
}

bool SameKey(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (true) {
        while (i < a.size() && IsKeySeparator(a[i])) ++i;
        while (j < b.size() && IsKeySeparator(b[j])) ++j;
        // Separators were just skipped on both sides, so the names match only when both end
        // together; a trailing "_" makes no difference.
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (LowerAscii(a[i]) != LowerAscii(b[j])) return false;
        ++i, ++j;
    }
}

const Json* FindKey(const Json& obj, std::string_view name, bool caseInsensitive) {
    if (!obj.is_object()) return nullptr;
    const Json* loose = nullptr;
    for (auto i = obj.begin(); i != obj.end(); ++i) {
        const std::string& key = i.key();
        // An exact key wins even after a loose match was seen; among loose matches the first in
        // object order is kept.
        if (key == name) return &i.value();
        if (caseInsensitive && !loose && SameKey(key, name)) loose = &i.value();
    }
    return loose;
}

namespace detail {

bool ParseInt(std::string_view s, int64_t& out) {
    s = stringutil::TrimSpace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Requiring p at the end refuses "12abc" and "1.5". Overflow fails through ec, after which
    // ToIntegral tries ParseUInt for large positive values.
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseUInt(std::string_view s, uint64_t& out) {
    s = stringutil::TrimSpace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseDouble(std::string_view s, double& out) {
    s = stringutil::TrimSpace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // p passes the whole of a well-formed number even when it is out of range, so "1e999" gets
    // through to strtod below.
    if (s.empty() || p != s.data() + s.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Well-formed but beyond a double: infinity (which callers refuse) or an underflow to 0.
        out = std::strtod(std::string(s).c_str(), nullptr);
        return true;
    }
    return ec == std::errc();
}

bool IsBlank(std::string_view s) { return stringutil::TrimSpace(s).empty(); }

bool ParseBool(std::string_view s) {
    std::string t(stringutil::TrimSpace(s));
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only these words and blank text are false; any other text, such as "abc", is true.
    return !(t.empty() || t == "0" || t == "false" || t == "off" || t == "no");
}

std::string ShortText(const Json& j) {
    constexpr size_t kMax = 64;
    // The default error handler throws on bytes that are not UTF-8, which would replace the
    // failure being reported.
    std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() <= kMax) return text;
    // With a two-byte character at 63 and 64, cut steps back to 63 and the character is dropped
    // whole.
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    return text.substr(0, cut) + "...";
}

std::string ScalarText(const Json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return {};
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    // to_chars writes the shortest exact form, so 12.0 becomes "12" where dump would give "12.0".
    if (j.is_number_float()) {
        char buf[64];
        double d = j.get<double>();
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
        return ec == std::errc() ? std::string(buf, p) : j.dump();
    }
    return j.dump();
}

}  // namespace detail
}  // namespace rec
