// The accessor of `sys_dict_type` (dictionary types) and its one instance. The generated part is
// app/dao/internal/sys_dict_type.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string>

#include "app/dao/internal/sys_dict_type.h"
#include "app/model/context.h"

namespace dao {

class SysDictTypeDao : public internal::SysDictTypeDao {
public:
    // Whether no type other than the row `id` (when above 0) has the type key. A failed read
    // throws the data layer's error.
    bool IsUnique(model::Context& ctx, const std::string& type, int64_t id) const;
};

extern SysDictTypeDao SysDictType;

}  // namespace dao
