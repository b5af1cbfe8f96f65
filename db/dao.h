// The generic table accessor: every generated `<Table>Dao` derives from it.
#pragma once

#include <string_view>

#include "db/table_meta.h"

namespace db {

class Dao {
public:
    explicit constexpr Dao(const TableMeta& meta) : meta_(&meta) {}

    const TableMeta& Meta() const { return *meta_; }
    std::string_view Table() const { return meta_->name; }
    std::string_view Group() const { return meta_->group; }

private:
    const TableMeta* meta_;
};

}  // namespace db
