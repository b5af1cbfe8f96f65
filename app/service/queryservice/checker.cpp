/*
 * Validates search conditions, each a field, a criteria and a value in text form, against a map of
 * searchable fields and their types, and converts such texts into typed values. Check walks the
 * conditions in order and throws at the first fault. GetValue converts one value and answers none
 * instead of throwing; it does not repeat rules such as the order of a range or a non-empty
 * string, so those hold only for conditions that passed Check. Both paths share the same number
 * parsers, so they agree on what counts as a number.
 */
#include "app/service/queryservice/checker.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "xerror/plain.h"

namespace queryservice {
namespace {

// This form takes finished text; the one below keeps the format and its argument apart in the
// error.
[[noreturn]] void Fail(std::string text) { throw std::runtime_error(std::move(text)); }
// A condition's fault as the caller reads it, "%s" standing for `what`.
[[noreturn]] void Fail(const char* format, std::string_view what) {
    throw xerror::PlainError(format, {std::string(what)});
}

bool IsLikeCriteria(std::string_view c) {
    return c == Criteria::Like || c == Criteria::LLike || c == Criteria::RLike;
}

bool IsSingleCriteria(std::string_view c) {
    return c == Criteria::Eq || c == Criteria::Neq || c == Criteria::Gt || c == Criteria::Gte ||
           c == Criteria::Lt || c == Criteria::Lte;
}

// The number parser's verdict on a text that is no number of the type.
[[noreturn]] void NumberError(const std::string& text, std::errc ec) {
    Fail("parsing \"" + text +
         "\": " + (ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
}

// A number of the type with an optional sign, the whole text (integers in base 10).
template <class T>
T ParseNumber(const std::string& text) {
    // std::from_chars does not accept a leading "+", so it is dropped here: "+5" gives 5. Leading
    // spaces are not skipped and count as invalid.
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    T v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing stops at the first character that does not fit, so an end before the text's end
    // means leftovers: "12a" is invalid syntax. "99999999999999999999" as an integer is reported
    // as out of range.
    if (s.empty() || (ec == std::errc() && end != s.data() + s.size()))
        NumberError(text, std::errc::invalid_argument);
    if (ec != std::errc()) NumberError(text, ec);
    return v;
}

int64_t ParseInt(const std::string& text) { return ParseNumber<int64_t>(text); }
double ParseFloat(const std::string& text) { return ParseNumber<double>(text); }

// The elements of a JSON array of strings; the decoder's own error otherwise.
std::vector<std::string> DecodeList(const std::string& value) {
    try {
        // Elements have to be JSON strings even for number fields: ["1","2"] is accepted, [1,2] is
        // refused by the conversion. Both parse and conversion errors leave as a runtime_error
        // with the library's text.
        return nlohmann::json::parse(value).get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& e) {
        Fail(e.what());
    }
}

// Converts a checked text; none when it does not convert.
std::optional<Value> Convert(std::string_view type, const std::string& text) {
    // Covers the parsers' runtime_error, so a bad number and an unknown type both end in none. A
    // string is taken as it is, even when empty.
    try {
        if (type == kInt) return Value{ParseInt(text)};
        if (type == kFloat) return Value{ParseFloat(text)};
        if (type == kString) return Value{text};
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

// All or nothing: one element that does not convert makes the whole list none. T has to be the
// type Convert produces for the given type name, or std::get throws; the overload below keeps the
// two in step.
template <class T>
std::optional<Value> ConvertList(std::string_view type, const std::vector<std::string>& items) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        auto v = Convert(type, item);
        if (!v) return std::nullopt;
        out.push_back(std::get<T>(*v));
    }
    return Value{std::move(out)};
}

std::optional<Value> ConvertList(std::string_view type, const std::vector<std::string>& items) {
    if (type == kInt) return ConvertList<int64_t>(type, items);
    if (type == kFloat) return ConvertList<double>(type, items);
    if (type == kString) return Value{items};
    return std::nullopt;
}

}  // namespace

const std::map<std::string, ValueType>& GetCondFields() {
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const std::map<std::string, ValueType> fields = {
        {"view_id", std::string(kInt)},
        {"title", std::string(kString)},
    };
    return fields;
}

Checker::Checker(std::vector<QueryCondition> conditions, std::map<std::string, ValueType> fields)
    : conditions_(std::move(conditions)), fields_(std::move(fields)) {}

Checker NewChecker(std::vector<QueryCondition> conditions, std::map<std::string, ValueType> fields) {
    return Checker(std::move(conditions), std::move(fields));
}

void Checker::Check() const {
    for (const auto& c : conditions_) {
        // Comes first because GetValueType answers an empty type for an unknown field, which would
        // surface as a type error instead of naming the field.
        checkField(c.field);
        checkValue(c.criteria, c.value, GetValueType(c.field));
    }
}

void Checker::checkField(const std::string& field) const {
    if (fields_.count(field)) return;
    std::string names;
    // The map is sorted, so the names come out in alphabetical order, as in "title, view_id".
    for (const auto& [name, type] : fields_) names += (names.empty() ? "" : ", ") + name;
    throw xerror::PlainError(xerror::kNotSearchable, {field, names});
}

void Checker::checkValue(std::string_view criteria, const std::string& value, std::string_view type) const {
    if (IsSingleCriteria(criteria)) return checkValueType(type, value);
    if (criteria == Criteria::In) {
        // Each element is checked by itself; an empty array has nothing to check and passes.
        for (const auto& item : DecodeList(value)) checkValueType(type, item);
        return;
    }
    if (IsLikeCriteria(criteria)) {
        if (type != kString) Fail("%s条件的值类型只支持string", criteria);
        return checkValueType(type, value);
    }
    if (criteria == Criteria::Between) {
        auto items = DecodeList(value);
        if (items.size() != 2) Fail("between条件必须指定区间");
        // Both ends are checked before the comparison, so the parsing below cannot fail there.
        checkValueType(type, items[0]);
        checkValueType(type, items[1]);
        // The start must be strictly lower, so ["5","5"] is refused. The type decides the order:
        // ["10","9"] fails for integers, but passes for strings, which compare character by
        // character.
        bool ordered = type == kInt     ? ParseInt(items[0]) < ParseInt(items[1])
                       : type == kFloat ? ParseFloat(items[0]) < ParseFloat(items[1])
                                        : items[0] < items[1];
        if (!ordered) Fail("between条件中区间的开始值必须小于结束值");
        return;
    }
    Fail("%s不支持的条件类型", criteria);
}

void Checker::checkValueType(std::string_view type, const std::string& text) const {
    if (type == kInt) {
        // The parsed number is dropped; the call matters for the error it throws.
        ParseInt(text);
    } else if (type == kFloat) {
        ParseFloat(text);
    } else if (type == kString) {
        if (text.empty()) Fail("请设置条件的值");
    } else {
        Fail("%s不支持的valueType", type);
    }
}

ValueType Checker::GetValueType(const std::string& field) const {
    auto it = fields_.find(field);
    // The empty type is the sign of an unknown field that GetValue tests for.
    return it == fields_.end() ? ValueType{} : it->second;
}

std::optional<Value> Checker::GetValue(std::string_view criteria, const std::string& field,
                                       const std::string& value) const {
    ValueType type = GetValueType(field);
    if (type.empty()) return std::nullopt;
    if (IsSingleCriteria(criteria) || IsLikeCriteria(criteria)) return Convert(type, value);
    if (criteria == Criteria::In || criteria == Criteria::Between) {
        std::vector<std::string> items;
        try {
            // Parses as DecodeList does, but answers none where that would throw.
            items = nlohmann::json::parse(value).get<std::vector<std::string>>();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
        // Elements keep the order they were given in, so for a range the first is the start and
        // the second the end.
        return ConvertList(type, items);
    }
    return std::nullopt;
}

}  // namespace queryservice
