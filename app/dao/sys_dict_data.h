// The accessor of `sys_dict_data` (dictionary entries) and its one instance. The generated part is
// app/dao/internal/sys_dict_data.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_dict_data.h"

namespace dao {

class SysDictDataDao : public internal::SysDictDataDao {};

extern SysDictDataDao SysDictData;

}  // namespace dao
