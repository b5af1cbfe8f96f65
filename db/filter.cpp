/*
 * Turns filter text from outside into typed values that a query can bind. The constructor checks
 * the listed columns against the table metadata, so a misspelt name fails when the object is
 * built; Parse then looks the column up by TypeOf before it reads the text. The object keeps a
 * pointer to the metadata, which must outlive it.
 */
#include "db/filter.h"

#include <charconv>

namespace db {

FilterFields::FilterFields(const TableMeta& table, std::initializer_list<Entry> entries)
    : table_(&table), entries_(entries) {
    for (const auto& e : entries_)
        if (!table.Has(e.column))
            throw std::logic_error("filter field " + std::string(e.column) + " is no column of " +
                                   std::string(table.name));
}

std::string FilterFields::Names() const {
    std::string out;
    for (const auto& e : entries_) {
        if (!out.empty()) out += ", ";
        out += e.column;
    }
    return out;
}

std::optional<FilterType> FilterFields::TypeOf(std::string_view column) const {
    for (const auto& e : entries_)
        if (e.column == column) return e.type;
    return std::nullopt;
}

// The column is checked before the value, so a forbidden column is refused whatever its text.
Value FilterFields::Parse(std::string_view column, std::string_view text, NameInText named) const {
    auto type = TypeOf(column);
    if (!type)
        throw FilterRefused(FilterRefused::Reason::NotFilterable,
                            std::string(column) + "字段不可作为查询条件");
    if (*type == FilterType::String) return Value(text);
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus, so one leading plus is dropped: "+15" gives 15,
    // "++15" is refused.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The whole text must be used up: "12a" stops before the end, a number beyond 64 bits sets ec,
    // and a lone "+" leaves nothing to read.
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
        throw FilterRefused(FilterRefused::Reason::NotInteger,
                            std::string(named == NameInText::Field ? column : text) + "字段条件值须为整数");
    return Value(v);
}

FilterFields OrderFilterFields(const TableMeta& mallOrder) {
    return FilterFields(mallOrder, {
                                       {"order_id", FilterType::String},
                                       {"status", FilterType::String},
                                       {"pay_way_id", FilterType::Integer},
                                       {"shop_id", FilterType::Integer},
                                       {"member_id", FilterType::Integer},
                                       {"create_time", FilterType::String},
                                   });
}

}  // namespace db
