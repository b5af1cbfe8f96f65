// The accessor of `mall_trans_task` (translation tasks of shop content) and its one instance. The generated part is
// app/dao/internal/mall_trans_task.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_trans_task.h"

namespace dao {

class MallTransTaskDao : public internal::MallTransTaskDao {};

extern MallTransTaskDao MallTransTask;

}  // namespace dao
