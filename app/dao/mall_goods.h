// The accessor of `mall_goods` (goods of a shop) and its one instance. The generated part is
// app/dao/internal/mall_goods.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_goods.h"

namespace dao {

class MallGoodsDao : public internal::MallGoodsDao {};

extern MallGoodsDao MallGoods;

}  // namespace dao
