// Small pieces shared by the hand-written queries of several tables: a logged delete, the
// per-view insert-or-update of a list of records, the AI switch of a row and the batch walk of
// the data corrections.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/model.h"
#include "utility/logger.h"
#include "utility/record/record.h"

namespace dao::detail {

// Runs f; a data-layer failure is logged as `what` followed by the error and thrown as its
// coded error.
template <class F>
decltype(auto) LoggedMapped(std::string_view what, F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const db::DbError& e) {
        utility::Error(std::string(what) + " " + e.what());
        throw *xerror::ormError::Handle(std::current_exception());
    }
}

// The row of `m` whose `column` is `id`; a plain error with `missingText` when there is none, a
// failed read unchanged.
template <rec::Record Row>
Row OneOr(const db::Model& m, std::string_view column, db::Value id, const char* missingText) {
    auto row = m.Where(column, std::move(id)).template First<Row>();
    if (!row) throw std::runtime_error(missingText);
    return std::move(*row);
}

// Whether no row of `m` has `value` in `column`, leaving out the row whose "id" is `id` when it
// is greater than 0 (the row being edited). A database error comes back as the plain error
// "sql执行异常: <database text>" of the older console queries.
bool IsUniqueValue(const db::Model& m, int64_t id, std::string_view column, std::string_view value);

// Deletes the rows of `m` whose `column` is `id`. A failure is logged as `logText` followed by
// the error and thrown as its coded error; deleting nothing is no error.
void DeleteWhere(const db::Model& m, std::string_view column, db::Value id, std::string_view logText);

// Whether no row of `m` other than the row with `id` (left out when positive) has `value` in
// `column`: the uniqueness tests of the console forms. A failed read passes unchanged.
bool NoOtherRowWith(const db::Model& m, int64_t id, std::string_view column, std::string_view value);

// Whether the `ai` column of the row whose `column` is `id` is 1; false for any other value, a
// missing row and a failed read.
bool AiIsOne(const db::Model& m, std::string_view column, db::Value id);

// Writes each per-view record in list order as one insert-or-update of its set fields; the first
// failure ends the call with its coded error (the records before it stay written).
template <rec::Record R>
void UpsertEach(const db::Model& m, const std::vector<R>& rows) {
    for (const auto& r : rows) db::Mapped([&] { m.Upsert(r); });
}

// Writes as UpsertEach, except that an existing view row whose `ai` is not 1 (kept by hand) is
// left unchanged; a missing row is inserted. The row is found by `keyColumn` = key(record) and
// its view_id.
template <rec::Record R, class Key>
void UpsertEachAiIs1(const db::Model& m, const std::vector<R>& rows, std::string_view keyColumn, Key key) {
    for (const auto& r : rows) {
        db::Mapped([&] {
            auto ai = m.Where(keyColumn, key(r))
                          .Where("view_id", r.ViewId.value_or(0))
                          .template Value<int64_t>("ai");
            if (ai && *ai != 1) return;
            m.Upsert(r);
        });
    }
}

// The shop of a goods, or none when the goods row does not exist. Throws the coded error of a
// failed read.
std::optional<int64_t> GoodsShopId(model::Context& ctx, int64_t goodId);

// Every row of `m` as records; NO_DATA when there is none, a failed read as its coded error.
template <rec::Record Row>
std::vector<Row> AllOrNoData(const db::Model& m) {
    auto rows = db::Mapped([&] { return m.template All<Row>(); });
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

// One batch of the correction walk: the rows with `column` greater than `cursor`, ordered by it
// ascending, at most `limit` of them.
inline db::Model NextBatch(const db::Model& m, std::string_view column, int64_t cursor, int64_t limit) {
    return m.WhereGT(column, cursor).OrderBy(std::string(column) + " ASC").Limit(limit);
}

// Gives every row of `m` (walked by its key column `key` in batches of `batch`) the shop of its
// goods, writing the row back whole. A row whose goods is gone stays as it is, and the walk goes
// on from right after it with a fresh batch.
template <rec::Record Row, class KeyOf>
void CorrectShopIds(model::Context& ctx, const db::Model& m, std::string_view key, int64_t batch,
                    KeyOf keyOf) {
    int64_t cursor = 0;
    for (;;) {
        auto rows = db::Mapped([&] { return NextBatch(m, key, cursor, batch).template All<Row>(); });
        if (rows.empty()) return;
        for (auto& row : rows) {
            cursor = keyOf(row);
            auto shop = GoodsShopId(ctx, row.GoodId);
            if (!shop) break;
            row.ShopId = *shop;
            db::Mapped([&] { m.Where(key, cursor).Update(row); });
        }
    }
}

}  // namespace dao::detail
