// The accessor of `sys_provinces` (provinces, cities and areas of China, a tree) and its one instance. The generated part is
// app/dao/internal/sys_provinces.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/sys_provinces.h"

namespace dao {

class SysProvincesDao : public internal::SysProvincesDao {};

extern SysProvincesDao SysProvinces;

}  // namespace dao
