// The accessor of `mall_trans` (translations of the storefront's UI strings) and its one instance. The generated part is
// app/dao/internal/mall_trans.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_trans.h"

namespace dao {

class MallTransDao : public internal::MallTransDao {};

extern MallTransDao MallTrans;

}  // namespace dao
