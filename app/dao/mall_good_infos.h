// The accessor of `mall_good_infos` (parameters defined for a standard category) and its one instance. The generated part is
// app/dao/internal/mall_good_infos.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_good_infos.h"

namespace dao {

class MallGoodInfosDao : public internal::MallGoodInfosDao {};

extern MallGoodInfosDao MallGoodInfos;

}  // namespace dao
