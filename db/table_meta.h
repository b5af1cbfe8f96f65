// What the data layer knows of a table: its columns in order and their kinds. One instance per
// table is generated from the schema description (tools/schema) and never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace db {

enum class Kind : uint8_t {
    Int,       // signed integers (TINYINT..BIGINT)
    UInt,      // unsigned integers
    Double,    // FLOAT, DOUBLE
    Decimal,   // DECIMAL(p,s): carried as double in records, written as text
    String,    // CHAR, VARCHAR, TEXT...
    DateTime,  // DATETIME, TIMESTAMP
    Date,      // DATE
    Json,      // JSON
    Blob,      // BLOB, BINARY
};

struct ColumnMeta {
    std::string_view name;
    Kind kind;
    bool nullable = false;
    bool primary = false;
    bool autoIncrement = false;
};

struct TableMeta {
    std::string_view name;
    std::string_view group = "default";
    std::span<const ColumnMeta> columns;
    std::string_view primaryKey{};  // the first primary-key column, empty when none
    std::string_view createdAt{};   // the insert time column (created_at / create_at), if any
    std::string_view updatedAt{};   // the update time column (updated_at / update_at), if any

    constexpr const ColumnMeta* Find(std::string_view column) const {
        for (const auto& c : columns)
            if (c.name == column) return &c;
        return nullptr;
    }
    constexpr bool Has(std::string_view column) const { return Find(column) != nullptr; }
};

}  // namespace db
