// The accessor of `mall_tongji_day` (the console dashboard's figures of a shop's past days: one row per day with orders before the shop's done_day (mall_tongji_shop), counted from mall_order) and its one instance. The generated part is
// app/dao/internal/mall_tongji_day.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_tongji_day.h"

namespace dao {

class MallTongjiDayDao : public internal::MallTongjiDayDao {};

extern MallTongjiDayDao MallTongjiDay;

}  // namespace dao
