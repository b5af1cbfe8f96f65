// The accessor of `mall_configs` (storefront configuration records of a shop, per language) and its one instance. The generated part is
// app/dao/internal/mall_configs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_configs.h"

namespace dao {

class MallConfigsDao : public internal::MallConfigsDao {};

extern MallConfigsDao MallConfigs;

}  // namespace dao
