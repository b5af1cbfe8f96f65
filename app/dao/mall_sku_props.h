// The accessor of `mall_sku_props` (properties (such as colour or size) of a good) and its one instance. The generated part is
// app/dao/internal/mall_sku_props.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_sku_props.h"

namespace dao {

class MallSkuPropsDao : public internal::MallSkuPropsDao {};

extern MallSkuPropsDao MallSkuProps;

}  // namespace dao
