// The accessor of `mall_carry_sub_mode` (interval rules of a shipping method) and its one instance. The generated part is
// app/dao/internal/mall_carry_sub_mode.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_carry_sub_mode.h"

namespace dao {

class MallCarrySubModeDao : public internal::MallCarrySubModeDao {};

extern MallCarrySubModeDao MallCarrySubMode;

}  // namespace dao
