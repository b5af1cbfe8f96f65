// The console's create-or-update of a whole row record, shared by the system configuration
// records and the dictionaries: an id of 0 or less inserts the record (the database assigns
// the id, created_at and updated_at are stamped now); otherwise the row with that id is
// rewritten with every field as sent and updated_at now. Database failures are thrown as
// "sql执行异常: <database text>".
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "db/error.h"
#include "db/model.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace logic::sys::detail {

template <rec::Record Row>
void SaveRow(const db::Model& m, Row row) {
    const utility::DateTime now = utility::DateTime::Now();
    row.UpdatedAt = now;
    const bool create = row.Id <= 0;
    if (create) row.CreatedAt = now;
    db::Data data;
    data.SkipUnknown(true);
    rec::ForEachField(row, [&](const auto& f, const auto& member) {
        using M = std::decay_t<decltype(member)>;
        if (f.ColumnName() == "id") return;
        if constexpr (db::detail::IsColumnType<M>) {
            if constexpr (db::detail::IsOpt<M>::value) {
                if (!member) return;
            }
            data.Set(f.ColumnName(), db::Value(member));
        }
    });
    db::Wrapped([&] {
        if (create)
            m.Insert(data);
        else
            m.Where("id", row.Id).Update(data);
    });
}

}  // namespace logic::sys::detail
