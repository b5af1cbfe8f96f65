// The accessor of `admin_trans` (translations of the console's UI strings) and its one instance. The generated part is
// app/dao/internal/admin_trans.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/admin_trans.h"

namespace dao {

class AdminTransDao : public internal::AdminTransDao {};

extern AdminTransDao AdminTrans;

}  // namespace dao
