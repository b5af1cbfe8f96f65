#include "app/dao/prepay_orders.h"

#include "app/dao/mall_prepay_details.h"
#include "db/error.h"

namespace dao {

std::map<std::string, entity::MallPrepayDetails> DetailsByOrder(model::Context& ctx,
                                                                const std::vector<std::string>& orderIds) {
    std::map<std::string, entity::MallPrepayDetails> out;
    if (orderIds.empty()) return out;
    const auto& c = MallPrepayDetails.Columns();
    auto rows = db::Mapped([&] {
        return MallPrepayDetails.Ctx(ctx)
            .WhereIn(c.DetailId, orderIds)
            .OrderAsc(c.Id)
            .All<entity::MallPrepayDetails>();
    });
    for (auto& r : rows) out.emplace(r.DetailId, std::move(r));
    return out;
}

int64_t UpdateByKeys(model::Context& ctx, const db::Dao& table, std::string_view key,
                     const std::vector<db::Value>& keys, std::string_view statusColumn,
                     const std::optional<db::Value>& expected, const db::Data& columns) {
    if (keys.empty()) return 0;
    int64_t changed = 0;
    db::Mapped([&] {
        table.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            const std::string pk(table.Meta().primaryKey);
            auto rows = table.Ctx(tx)
                            .Fields(pk + ", " + std::string(statusColumn))
                            .WhereIn(key, keys)
                            .ForUpdate()
                            .Maps();
            std::vector<db::Value> ids;
            for (auto& r : rows)
                if (!expected || r[std::string(statusColumn)].Text() == expected->Text())
                    ids.push_back(r[pk]);
            if (!ids.empty()) changed = table.Ctx(tx).WhereIn(pk, ids).Update(columns);
        });
    });
    return changed;
}

}  // namespace dao
