// The fields of every generated record, reduced to what the schema tests compare with the table
// metadata. Collected in two translation units of their own (all row records, all query records)
// so that no single file has to compile all 224 records.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/table_meta.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace schematest {

// What a record field holds, reduced to the kinds a column can have.
enum class Holds { Signed, Unsigned, Double, Text, Time, Other };

template <class M>
constexpr Holds HoldsOf() {
    if constexpr (rec::IsOptional<M>::value && !std::is_same_v<M, std::optional<utility::DateTime>>)
        return HoldsOf<typename M::value_type>();
    else if constexpr (std::is_same_v<M, std::optional<utility::DateTime>> || std::is_same_v<M, utility::DateTime>)
        return Holds::Time;
    else if constexpr (std::is_integral_v<M>)
        return std::is_signed_v<M> ? Holds::Signed : Holds::Unsigned;
    else if constexpr (std::is_same_v<M, double>)
        return Holds::Double;
    else if constexpr (std::is_same_v<M, std::string>)
        return Holds::Text;
    else
        return Holds::Other;
}

inline Holds HoldsFor(db::Kind kind) {
    switch (kind) {
        case db::Kind::Int: return Holds::Signed;
        case db::Kind::UInt: return Holds::Unsigned;
        case db::Kind::Decimal:
        case db::Kind::Double: return Holds::Double;
        case db::Kind::String: return Holds::Text;
        case db::Kind::DateTime:
        case db::Kind::Date: return Holds::Time;
        default: return Holds::Other;
    }
}

struct FieldInfo {
    std::string_view json, column;
    Holds holds;
    bool optional;
};

// Built at compile time: the instantiations stay cheap to compile.
template <class R>
constexpr auto FieldArray() {
    return std::apply(
        [](const auto&... f) {
            return std::array<FieldInfo, sizeof...(f)>{
                FieldInfo{f.name, f.ColumnName(), HoldsOf<typename std::decay_t<decltype(f)>::Member>(),
                          rec::IsOptional<typename std::decay_t<decltype(f)>::Member>::value}...};
        },
        R::fields);
}
template <class R>
inline constexpr auto kFields = FieldArray<R>();

struct TableFields {
    std::string_view table;       // from the table list
    std::string_view recordTable; // the table the record names itself (query records), else empty
    std::span<const FieldInfo> fields;
};

std::vector<TableFields> RowRecordFields();    // row_fields.cpp
std::vector<TableFields> QueryRecordFields();  // query_fields.cpp

}  // namespace schematest
