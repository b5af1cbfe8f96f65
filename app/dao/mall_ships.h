// The accessor of `mall_ships` (shipping options of a shop (unused)) and its one instance. The generated part is
// app/dao/internal/mall_ships.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_ships.h"

namespace dao {

class MallShipsDao : public internal::MallShipsDao {};

extern MallShipsDao MallShips;

}  // namespace dao
