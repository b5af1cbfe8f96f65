#include "app/dao/benefit_code.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace dao {

namespace {

// A whole JSON number that fits 64 signed bits; none for anything else (a text, a fraction, a
// boolean).
std::optional<int64_t> WholeNumber(const nlohmann::json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned() &&
        v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return v.get<int64_t>();
}

}  // namespace

std::optional<Person> Person::Parse(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("type") || !j.contains("minThreshold"))
        return std::nullopt;
    auto type = WholeNumber(j["type"]);
    auto min = WholeNumber(j["minThreshold"]);
    if (!type || !min || *type < std::numeric_limits<int32_t>::min() ||
        *type > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return Person{static_cast<int32_t>(*type), *min};
}

}  // namespace dao
