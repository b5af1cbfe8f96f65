// The accessor of `mall_shop_configs` (named per-shop settings) and its one instance. The generated part is
// app/dao/internal/mall_shop_configs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_shop_configs.h"

namespace dao {

class MallShopConfigsDao : public internal::MallShopConfigsDao {};

extern MallShopConfigsDao MallShopConfigs;

}  // namespace dao
