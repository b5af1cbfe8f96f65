// The accessor of `sys_dict_data` (dictionary entries) and its one instance. The generated part is
// app/dao/internal/sys_dict_data.h; the hand-written queries of this table go here.
#pragma once

#include <cstdint>
#include <string>

#include "app/dao/internal/sys_dict_data.h"
#include "app/model/context.h"

namespace dao {

class SysDictDataDao : public internal::SysDictDataDao {
public:
    // Whether no entry of the type has the value; the row `id` (when above 0) is left out, so
    // an entry does not collide with itself. A failed read throws the data layer's error.
    bool IsUnique(model::Context& ctx, const std::string& type, const std::string& value, int64_t id) const;
};

extern SysDictDataDao SysDictData;

}  // namespace dao
