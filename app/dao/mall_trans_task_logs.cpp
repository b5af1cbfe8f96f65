/*
 * Turns token usage records into column data and writes them to the log table as one batch.
 */
#include "app/dao/mall_trans_task_logs.h"

#include "db/error.h"
#include "db/model.h"

namespace dao {

void MallTransTaskLogsDao::AddTransLogs(model::Context& ctx,
                                        const std::vector<entity::MallTransTaskLogs>& rows) const {
    // Returns before any statement is built, as there would be no rows to insert.
    if (rows.empty()) return;
    std::vector<db::Data> data;
    data.reserve(rows.size());
    for (const auto& r : rows) {
        // The row's own id is not set, and a missing time is written as an explicit NULL.
        db::Data d;
        d.Set(columns.TransTaskUniqeId, r.TransTaskUniqeId)
            .Set(columns.Tokens, r.Tokens)
            .Set(columns.ShopId, r.ShopId)
            .Set(columns.UpdateTime, r.UpdateTime ? db::Value(*r.UpdateTime) : db::Value(nullptr));
        data.push_back(std::move(d));
    }
    db::Mapped([&] { Ctx(ctx).Insert(data); });
}

}  // namespace dao
