// The accessor of `mall_trans_task_unique` (translations done, one per distinct text, language and shop) and its one instance. The generated part is
// app/dao/internal/mall_trans_task_unique.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_trans_task_unique.h"

namespace dao {

class MallTransTaskUniqueDao : public internal::MallTransTaskUniqueDao {};

extern MallTransTaskUniqueDao MallTransTaskUnique;

}  // namespace dao
