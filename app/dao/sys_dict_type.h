// The accessor of `sys_dict_type` (dictionary types) and its one instance. The generated part is
// app/dao/internal/sys_dict_type.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_dict_type.h"

namespace dao {

class SysDictTypeDao : public internal::SysDictTypeDao {};

extern SysDictTypeDao SysDictType;

}  // namespace dao
