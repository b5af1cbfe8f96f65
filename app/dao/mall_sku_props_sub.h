// The accessor of `mall_sku_props_sub` (per-view names of a property) and its one instance. The generated part is
// app/dao/internal/mall_sku_props_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_sku_props_sub.h"

namespace dao {

class MallSkuPropsSubDao : public internal::MallSkuPropsSubDao {};

extern MallSkuPropsSubDao MallSkuPropsSub;

}  // namespace dao
