// The accessor of `mall_good_info_values` (parameter values of a good) and its one instance. The generated part is
// app/dao/internal/mall_good_info_values.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_good_info_values.h"

namespace dao {

class MallGoodInfoValuesDao : public internal::MallGoodInfoValuesDao {};

extern MallGoodInfoValuesDao MallGoodInfoValues;

}  // namespace dao
