// The accessor of `mall_skus_sub` (per-view fields of a SKU) and its one instance. The generated part is
// app/dao/internal/mall_skus_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_skus_sub.h"

namespace dao {

class MallSkusSubDao : public internal::MallSkusSubDao {};

extern MallSkusSubDao MallSkusSub;

}  // namespace dao
