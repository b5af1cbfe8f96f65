#include "utility/record/record_json.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace rec {

std::string NormalizeKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t') continue;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

const Json* FindKey(const Json& obj, std::string_view name, bool caseInsensitive) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(std::string(name));
    if (it != obj.end()) return &it.value();
    if (!caseInsensitive) return nullptr;
    std::string want = NormalizeKey(name);
    for (auto i = obj.begin(); i != obj.end(); ++i) {
        if (NormalizeKey(i.key()) == want) return &i.value();
    }
    return nullptr;
}

namespace detail {

static std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view s, int64_t& out) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseUInt(std::string_view s, uint64_t& out) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseDouble(std::string_view s, double& out) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseBool(std::string_view s) {
    std::string t(Trim(s));
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return !(t.empty() || t == "0" || t == "false" || t == "off" || t == "no");
}

std::string ScalarText(const Json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return {};
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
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
