// The accessor of `mall_cats` (shop categories of goods, a tree) and its one instance. The generated part is
// app/dao/internal/mall_cats.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_cats.h"

namespace dao {

class MallCatsDao : public internal::MallCatsDao {};

extern MallCatsDao MallCats;

}  // namespace dao
