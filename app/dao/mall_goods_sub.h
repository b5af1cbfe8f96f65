// The accessor of `mall_goods_sub` (per-view texts of a good) and its one instance. The generated part is
// app/dao/internal/mall_goods_sub.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_goods_sub.h"

namespace dao {

class MallGoodsSubDao : public internal::MallGoodsSubDao {};

extern MallGoodsSubDao MallGoodsSub;

}  // namespace dao
