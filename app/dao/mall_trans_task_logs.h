// The accessor of `mall_trans_task_logs` (tokens used by translations, for charging shops) and its
// one instance. The generated part is app/dao/internal/mall_trans_task_logs.h; the hand-written
// queries of this table go here.
#pragma once

#include <vector>

#include "app/dao/internal/mall_trans_task_logs.h"
#include "app/model/context.h"
#include "app/model/entity/mall_trans_task_logs.h"

namespace dao {

class MallTransTaskLogsDao : public internal::MallTransTaskLogsDao {
public:
    // Inserts the rows (their ids left to the table) in one statement; nothing for none.
    void AddTransLogs(model::Context& ctx, const std::vector<entity::MallTransTaskLogs>& rows) const;
};

extern MallTransTaskLogsDao MallTransTaskLogs;

}  // namespace dao
