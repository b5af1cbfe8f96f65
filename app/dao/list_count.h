// The totals of long lists (the console's orders, customers and request log, the console's and
// the storefront's goods): the number of rows a list's filter selects, kept in Redis for a few
// seconds per filter, so that paging through a list counts its rows once and not on every page.
//
// A total read from the copy is exact as of when it was counted, at most `server.listCountTtl`
// seconds ago (10 when unset; 0 counts on every call): a row written since shows in the list's
// pages at once and in its total when the copy lapses. A read inside a transaction, or without an
// answer from Redis, counts at the database.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/model/context.h"
#include "db/model.h"

namespace dao {

// The number of rows `filtered` selects (db::Model::Count), from the copy of the list `list`
// for the same statement and values when one is kept. Database failures pass unchanged.
int64_t CachedCount(model::Context& ctx, std::string_view list, const db::Model& filtered);

// OrderPage (app/dao/mall_order.h) whose total is the short-lived count of the list `list`.
std::pair<std::vector<Order>, int64_t> CountedOrderPage(model::Context& ctx, db::Model filtered,
                                                        const input::OrderPagingCond& cond, std::string_view list);

}  // namespace dao
