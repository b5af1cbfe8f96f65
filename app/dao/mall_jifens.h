// The accessor of `mall_jifens` (point balances of members (unused)) and its one instance. The generated part is
// app/dao/internal/mall_jifens.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_jifens.h"

namespace dao {

class MallJifensDao : public internal::MallJifensDao {};

extern MallJifensDao MallJifens;

}  // namespace dao
