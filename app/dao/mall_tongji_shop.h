// The accessor of `mall_tongji_shop` (how far the console dashboard's kept figures of a shop reach) and its one instance. The generated part is
// app/dao/internal/mall_tongji_shop.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_tongji_shop.h"

namespace dao {

class MallTongjiShopDao : public internal::MallTongjiShopDao {};

extern MallTongjiShopDao MallTongjiShop;

}  // namespace dao
