// The accessor of `mall_tongji_stale` (changes of orders already in the dashboard's kept figures (written by the triggers of mall_order): the day and customer to count again) and its one instance. The generated part is
// app/dao/internal/mall_tongji_stale.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_tongji_stale.h"

namespace dao {

class MallTongjiStaleDao : public internal::MallTongjiStaleDao {};

extern MallTongjiStaleDao MallTongjiStale;

}  // namespace dao
