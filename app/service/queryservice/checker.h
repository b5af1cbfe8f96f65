// The console's small filter language: conditions of (field, criteria, value), checked against a
// whitelist of fields with their value types, and their values converted for the page reads.
//
//   auto checker = queryservice::NewChecker(conds, queryservice::GetCondFields());
//   checker.Check();                                   // throws std::runtime_error with the text
//   auto v = checker.GetValue(Criteria::Like, "title", "shirt");
//
// A value that holds a list ("in", "between") is the text of a JSON array of strings, numbers
// written as strings too: "[\"1\",\"2\"]".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace queryservice {

// The criteria the checker knows. Only eq, in and like narrow the page reads; the others pass
// the check and convert their values but filter nothing.
namespace Criteria {
inline constexpr std::string_view Eq = "eq";
inline constexpr std::string_view Neq = "neq";
inline constexpr std::string_view Gt = "gt";
inline constexpr std::string_view Gte = "gte";
inline constexpr std::string_view Lt = "lt";
inline constexpr std::string_view Lte = "lte";
inline constexpr std::string_view In = "in";
inline constexpr std::string_view Like = "like";
inline constexpr std::string_view LLike = "l_like";
inline constexpr std::string_view RLike = "r_like";
inline constexpr std::string_view Between = "between";
}  // namespace Criteria

// "int" (signed 64-bit, decimal), "float" (64-bit floating point) or "string".
using ValueType = std::string;
inline constexpr std::string_view kInt = "int";
inline constexpr std::string_view kFloat = "float";
inline constexpr std::string_view kString = "string";

struct QueryCondition {
    std::string field;
    std::string criteria;
    std::string value;
};

// A converted value: one value of the field's type, or a list of them.
using Value = std::variant<int64_t, double, std::string, std::vector<int64_t>, std::vector<double>,
                           std::vector<std::string>>;

// The fields a console SKU query may name, with their value types.
const std::map<std::string, ValueType>& GetCondFields();

class Checker {
public:
    Checker(std::vector<QueryCondition> conditions, std::map<std::string, ValueType> fields);

    // Every condition in order: the field must be whitelisted, the value must suit the criteria
    // and the field's type. Throws std::runtime_error with the first failure's text.
    void Check() const;
    void checkValue(std::string_view criteria, const std::string& value, std::string_view type) const;
    void checkValueType(std::string_view type, const std::string& text) const;
    // The field's type; empty when the field is not whitelisted.
    ValueType GetValueType(const std::string& field) const;
    // The value converted for the criteria and the field's type; none when it does not convert
    // (Check reports why) or the field is unknown.
    std::optional<Value> GetValue(std::string_view criteria, const std::string& field,
                                  const std::string& value) const;

    const std::vector<QueryCondition>& Conditions() const { return conditions_; }

private:
    void checkField(const std::string& field) const;

    std::vector<QueryCondition> conditions_;
    std::map<std::string, ValueType> fields_;
};

Checker NewChecker(std::vector<QueryCondition> conditions, std::map<std::string, ValueType> fields);

}  // namespace queryservice
