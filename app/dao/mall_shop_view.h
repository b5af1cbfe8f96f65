// The accessor of `mall_shop_view` (views of a shop: one language and currency edition each) and its one instance. The generated part is
// app/dao/internal/mall_shop_view.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_shop_view.h"

namespace dao {

class MallShopViewDao : public internal::MallShopViewDao {};

extern MallShopViewDao MallShopView;

}  // namespace dao
