// An unpaid prepay as the member's list shows it, and the write data of a record's set fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/model/context.h"
#include "app/model/entity/mall_prepay_details.h"
#include "db/dao.h"
#include "db/model.h"
#include "utility/record/record.h"

namespace dao {

// One unpaid prepay with its orders in the transaction currency: `amount` is the sum of its
// details' transaction amounts; `status` is always "ORDER_WAIT_PAYMENT".
struct PrepayOrderDetails {
    std::string PrepayId;
    double Amount = 0;
    std::string Status;
    std::vector<Order> OrderList;
    static constexpr auto fields = std::tuple{
        rec::Field{"prepay_id", &PrepayOrderDetails::PrepayId},
        rec::Field{"amount", &PrepayOrderDetails::Amount},
        rec::Field{"status", &PrepayOrderDetails::Status},
        rec::Field{"order_list", &PrepayOrderDetails::OrderList},
    };
};

// The write data of a record without its empty fields (unset, zero numbers, empty texts): an
// insert of it leaves those columns at their defaults.
template <rec::Record R>
db::Data SetFieldsOf(const R& rec) {
    db::Data out;
    out.SkipUnknown(true);
    const db::Data all = db::DataOf(rec);
    for (const auto& e : all.Entries()) {
        const auto& v = e.value.Get();
        const bool empty = std::visit(
            [](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return true;
                else if constexpr (std::is_same_v<T, std::string>)
                    return x.empty();
                else if constexpr (std::is_arithmetic_v<T>)
                    return x == T{};
                else
                    return false;
            },
            v);
        if (!empty) out.Set(e.column, e.value);
    }
    return out;
}

// The prepay details of these orders by order id (the first of a detail id), read in one
// query; failures mapped.
std::map<std::string, entity::MallPrepayDetails> DetailsByOrder(model::Context& ctx,
                                                                const std::vector<std::string>& orderIds);

// Writes `columns` into the rows of `table` whose `key` is one of `keys` and, when `expected` is
// given, whose `statusColumn` holds it, in a transaction joining the context's; answers the rows
// changed (0: none matches, no error). The rows are first locked through the key's index alone
// and then written by primary key, so the writers of one row queue on one index entry (a single
// conditional UPDATE may be planned over the status index too, and two such writers then lock
// in opposite orders and deadlock). Database failures are mapped. With `written`, the keys of
// the rows written are put there (as texts, in the key's index order).
int64_t UpdateByKeys(model::Context& ctx, const db::Dao& table, std::string_view key,
                     const std::vector<db::Value>& keys, std::string_view statusColumn,
                     const std::optional<db::Value>& expected, const db::Data& columns,
                     std::vector<std::string>* written = nullptr);
// The same with keys and status of their own types.
template <class K, class S>
requires(!std::is_same_v<K, db::Value> || !std::is_same_v<S, db::Value>) int64_t
    UpdateByKeys(model::Context& ctx, const db::Dao& table, std::string_view key, const std::vector<K>& keys,
                 std::string_view statusColumn, const std::optional<S>& expected, const db::Data& columns,
                 std::vector<std::string>* written = nullptr) {
    std::optional<db::Value> status;
    if (expected) status = db::Value(*expected);
    return UpdateByKeys(ctx, table, key, std::vector<db::Value>(keys.begin(), keys.end()), statusColumn,
                        status, columns, written);
}

}  // namespace dao
