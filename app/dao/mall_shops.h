// The accessor of `mall_shops` (shops) and its one instance. The generated part is
// app/dao/internal/mall_shops.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_shops.h"

namespace dao {

class MallShopsDao : public internal::MallShopsDao {};

extern MallShopsDao MallShops;

}  // namespace dao
