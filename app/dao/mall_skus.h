// The accessor of `mall_skus` (SKUs (saleable variants) of a good) and its one instance. The generated part is
// app/dao/internal/mall_skus.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_skus.h"

namespace dao {

class MallSkusDao : public internal::MallSkusDao {};

extern MallSkusDao MallSkus;

}  // namespace dao
