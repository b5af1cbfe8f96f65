// The accessor of `mall_cats_sub` (per-view texts of a shop category) and its one instance. The generated part is
// app/dao/internal/mall_cats_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_cats_sub.h"

namespace dao {

class MallCatsSubDao : public internal::MallCatsSubDao {};

extern MallCatsSubDao MallCatsSub;

}  // namespace dao
