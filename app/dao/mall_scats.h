// The accessor of `mall_scats` (standard categories shared by all shops, a tree) and its one instance. The generated part is
// app/dao/internal/mall_scats.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_scats.h"

namespace dao {

class MallScatsDao : public internal::MallScatsDao {};

extern MallScatsDao MallScats;

}  // namespace dao
