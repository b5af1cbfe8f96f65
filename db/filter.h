// Columns that may be filtered on from outside input, with the type their value is read as:
// a filter on any other column is refused, an integer column takes only a base-10 64-bit
// integer. Built once at start-up against a table's metadata and only read afterwards.
#pragma once

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/table_meta.h"
#include "db/value.h"

namespace db {

enum class FilterType { String, Integer };

// What the refusal of a value that is no integer names: the value sent or the field.
enum class NameInText { Value, Field };

// A refused filter; the text is the system's own ("<field>字段不可作为查询条件",
// "<value>字段条件值须为整数", or "<field>字段条件值须为整数" when the caller asks for the field).
class FilterRefused : public std::runtime_error {
public:
    enum class Reason { NotFilterable, NotInteger };
    FilterRefused(Reason reason, const std::string& text) : std::runtime_error(text), reason_(reason) {}
    Reason Why() const { return reason_; }

private:
    Reason reason_;
};

class FilterFields {
public:
    struct Entry {
        std::string_view column;
        FilterType type;
    };

    // Every column must exist in the table (std::logic_error otherwise: a start-up fault).
    FilterFields(const TableMeta& table, std::initializer_list<Entry> entries);

    const TableMeta& Table() const { return *table_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    std::optional<FilterType> TypeOf(std::string_view column) const;
    // The columns in their order, joined by ", " (what a refusal offers instead).
    std::string Names() const;
    // "string" or "integer".
    static std::string_view TypeName(FilterType t) { return t == FilterType::Integer ? "integer" : "string"; }

    // The value of a filter on `column`, read by its type; FilterRefused when the column may
    // not be filtered on or the value is no integer for an integer column (its text naming
    // what `named` says).
    Value Parse(std::string_view column, std::string_view text, NameInText named = NameInText::Value) const;

private:
    const TableMeta* table_;
    std::vector<Entry> entries_;
};

// The filterable columns of the console order lists, over the metadata of `mall_order`:
// order_id, status and create_time as text; pay_way_id, shop_id and member_id as integers.
FilterFields OrderFilterFields(const TableMeta& mallOrder);

}  // namespace db
