// The accessor of `mall_carry_mode` (shipping methods of a freight template) and its one instance. The generated part is
// app/dao/internal/mall_carry_mode.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_carry_mode.h"

namespace dao {

class MallCarryModeDao : public internal::MallCarryModeDao {};

extern MallCarryModeDao MallCarryMode;

}  // namespace dao
