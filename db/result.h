// Rows read from the database and how they are read into records: result columns match record
// fields by name, ignoring case and underscores, so `image_url1` fills the field of JSON name
// "image_url_1" and a joined row fills the fields of every table it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/error.h"
#include "db/value.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace db {

// One value of a result row. Integer columns come as Int/UInt, FLOAT and DOUBLE as Double,
// DATETIME, TIMESTAMP and DATE as Time (Unix seconds in `i`; a zero date reads as Null),
// everything else (DECIMAL, texts, blobs) as Text.
struct Cell {
    enum class Type : uint8_t { Null, Int, UInt, Double, Text, Time };
    Type type = Type::Null;
    bool dateOnly = false;  // a DATE column: its text form has no time of day
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string text;

    bool IsNull() const { return type == Type::Null; }
    db::Value Value() const;
};

struct Result {
    std::vector<std::string> columns;  // result column names (aliases where given)
    std::vector<Cell> cells;           // row after row
    uint64_t affectedRows = 0;
    uint64_t lastInsertId = 0;

    size_t Rows() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
    const Cell& At(size_t row, size_t col) const { return cells[row * columns.size() + col]; }
    // The index of a column by exact name, -1 when absent.
    int Column(std::string_view name) const;
    db::Row RowAt(size_t row) const;
};

// What a write reports.
struct ExecResult {
    int64_t rowsAffected = 0;
    int64_t lastInsertId = 0;
};

namespace detail {

// rec::NormalizeKey without pulling JSON into every logic file.
std::string NormalizeKey(std::string_view key);
// Whether `name` normalised equals `normalized` (no allocation).
inline bool NormalizedEquals(std::string_view name, std::string_view normalized) {
    size_t j = 0;
    for (char ch : name) {
        if (ch == '_' || ch == '-' || ch == '.' || ch == ' ' || ch == '\t') continue;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (j >= normalized.size() || normalized[j] != ch) return false;
        ++j;
    }
    return j == normalized.size();
}

bool TextToInt(std::string_view s, int64_t& out);
bool TextToUInt(std::string_view s, uint64_t& out);
bool TextToDouble(std::string_view s, double& out);
std::string DoubleText(double d);

// A cell read as each kind of field; a text that is no number fails with a DbError naming
// the column.
int64_t CellInt(const Cell& c, std::string_view column);
uint64_t CellUInt(const Cell& c, std::string_view column);
double CellDouble(const Cell& c, std::string_view column);
bool CellBool(const Cell& c);
std::string CellText(const Cell& c);
utility::DateTime CellTime(const Cell& c);
std::optional<utility::DateTime> CellOptTime(const Cell& c);

template <class T>
struct IsOpt : std::false_type {};
template <class T>
struct IsOpt<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool IsScalar = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                          std::is_same_v<T, utility::DateTime>;

// Types a result cell can be read into (and that a record field writes as a column).
template <class T>
constexpr bool IsColumnType = [] {
    if constexpr (IsOpt<T>::value) return IsScalar<typename T::value_type>;
    else return IsScalar<T>;
}();

template <class T>
void FromCell(const Cell& c, T& out, std::string_view column) {
    if constexpr (IsOpt<T>::value) {
        using V = typename T::value_type;
        if constexpr (std::is_same_v<V, utility::DateTime>) {
            out = CellOptTime(c);
        } else if (c.IsNull()) {
            out.reset();
        } else {
            V v{};
            FromCell(c, v, column);
            out = std::move(v);
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = CellText(c);
    } else if constexpr (std::is_same_v<T, utility::DateTime>) {
        out = CellTime(c);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = CellBool(c);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        out = static_cast<T>(CellUInt(c, column));
    } else if constexpr (std::is_integral_v<T>) {
        out = static_cast<T>(CellInt(c, column));
    } else if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(CellDouble(c, column));
    } else {
        static_assert(sizeof(T) == 0, "no column reading for this field type");
    }
}

// The normalised column name of every field of T, in ForEachField order (empty for fields
// that are no column, such as lists of related rows).
template <rec::Record T>
const std::vector<std::string>& FieldKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        T probe{};
        rec::ForEachField(probe, [&](const auto& f, auto& member) {
            using M = std::decay_t<decltype(member)>;
            if constexpr (IsColumnType<M>) k.push_back(NormalizeKey(f.ColumnName()));
            else k.emplace_back();
        });
        return k;
    }();
    return keys;
}

// For every field of T, the result column that fills it (-1: none). When a joined result
// holds two columns of one name, the later one wins.
template <rec::Record T>
const std::vector<int>& MapColumns(const Result& r) {
    // Most reads of a record type return the same columns again: keep the last mapping.
    thread_local std::vector<std::string> lastColumns;
    thread_local std::vector<int> map;
    if (!map.empty() && lastColumns == r.columns) return map;
    const auto& keys = FieldKeys<T>();
    map.assign(keys.size(), -1);
    lastColumns = r.columns;
    for (size_t f = 0; f < keys.size(); ++f) {
        if (keys[f].empty()) continue;
        for (size_t c = r.columns.size(); c-- > 0;)
            if (NormalizedEquals(r.columns[c], keys[f])) {
                map[f] = static_cast<int>(c);
                break;
            }
    }
    return map;
}

template <rec::Record T>
void ScanRow(const Result& r, size_t row, const std::vector<int>& map, T& out) {
    size_t idx = 0;
    rec::ForEachField(out, [&](const auto&, auto& member) {
        using M = std::decay_t<decltype(member)>;
        int col = map[idx++];
        if constexpr (IsColumnType<M>) {
            if (col >= 0) FromCell(r.At(row, static_cast<size_t>(col)), member, r.columns[static_cast<size_t>(col)]);
        }
    });
}

}  // namespace detail

// Reads every row of a result into records of T.
template <rec::Record T>
std::vector<T> ScanAll(const Result& r) {
    std::vector<T> out;
    size_t n = r.Rows();
    out.resize(n);
    if (n == 0) return out;
    const auto& map = detail::MapColumns<T>(r);
    for (size_t i = 0; i < n; ++i) detail::ScanRow(r, i, map, out[i]);
    return out;
}

// Reads one row of a result into a record.
template <rec::Record T>
void ScanOne(const Result& r, size_t row, T& out) {
    const auto& map = detail::MapColumns<T>(r);
    detail::ScanRow(r, row, map, out);
}

// Empty lists become absent: list results that the API writes as null when nothing matched.
template <class T>
std::optional<std::vector<T>> NullIfEmpty(std::vector<T> v) {
    if (v.empty()) return std::nullopt;
    return std::optional<std::vector<T>>(std::move(v));
}

}  // namespace db
