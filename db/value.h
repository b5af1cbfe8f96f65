// Values the data layer binds to statements, and the data of a write: every value travels as a
// parameter of a prepared statement, never as SQL text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "db/sql.h"
#include "utility/datetime.h"

namespace db {

// One bound value: NULL, a signed or unsigned integer, a double, a text (any bytes, NUL
// included) or a date-time. Booleans bind as 0 / 1; an empty optional binds as NULL.
class Value {
public:
    using Storage = std::variant<std::monostate, int64_t, uint64_t, double, std::string, utility::DateTime>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    Value(bool b) : v_(int64_t{b ? 1 : 0}) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    Value(I i) : v_(Whole(i)) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(utility::DateTime t) : v_(t) {}
    template <class T>
    Value(const std::optional<T>& o) : v_(o ? Value(*o).v_ : Storage{}) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    const Storage& Get() const { return v_; }
    template <class T>
    const T* If() const { return std::get_if<T>(&v_); }

    // The value as text: integers and doubles in their shortest form, a date-time as
    // "YYYY-MM-DD HH:MM:SS", NULL as "".
    std::string Text() const;

    bool operator==(const Value&) const = default;

private:
    template <class I>
    static Storage Whole(I i) {
        if constexpr (std::is_signed_v<I>) return Storage(std::in_place_index<1>, static_cast<int64_t>(i));
        else return Storage(std::in_place_index<2>, static_cast<uint64_t>(i));
    }

    Storage v_;
};

// A SQL fragment fixed at compile time (see db/sql.h), whose values are bound: the right-hand
// side of an atomic update such as  Expr{"ROUND(`money` - ?, 5)", {amount}}.
struct Expr {
    Sql sql;
    std::vector<Value> args;
};

// The columns and values of one insert or update, in the order given. Built from a column
// map, from Set() calls, or from a record (Model::Insert / Update do that themselves).
class Data {
public:
    struct Entry {
        std::string column;
        Value value;
        std::optional<Expr> expr;  // set: the column takes this expression instead of `value`
    };

    Data() = default;
    Data(std::initializer_list<std::pair<std::string_view, Value>> items) {
        for (const auto& [c, v] : items) Set(c, v);
    }
    Data(const std::map<std::string, Value>& items) {
        for (const auto& [c, v] : items) Set(c, v);
    }

    // Sets (or replaces) the value of a column.
    Data& Set(std::string_view column, Value v);
    Data& Set(std::string_view column, Expr e);

    // Columns the table does not have are left out instead of refused (data made from a
    // record, which may carry more than the table's columns).
    Data& SkipUnknown(bool skip) {
        skipUnknown_ = skip;
        return *this;
    }
    bool SkipUnknown() const { return skipUnknown_; }

    bool Empty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    const Entry* Find(std::string_view column) const;

private:
    std::vector<Entry> entries_;
    bool skipUnknown_ = false;
};

// A row read into column/value pairs.
using Row = std::map<std::string, Value>;

}  // namespace db
