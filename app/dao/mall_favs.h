// The accessor of `mall_favs` (goods a member marked as favourite) and its one instance. The generated part is
// app/dao/internal/mall_favs.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_favs.h"

namespace dao {

class MallFavsDao : public internal::MallFavsDao {};

extern MallFavsDao MallFavs;

}  // namespace dao
