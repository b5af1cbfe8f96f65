/*
 * Reads and changes the stock side of a shop: its warehouses, the stock row of each warehouse and
 * SKU pair, the stock-change log of orders, and the shipping priorities. The classes hold no state
 * and do not call one another; what they share are the small query builders PairRow and OrderSku,
 * so reads and writes select rows by the same conditions. Statements run inside db::Mapped or
 * through AllOrNoData.
 */
#include "app/logic/mall/warehouse/warehouse.h"

#include "app/dao/cached_rows.h"
#include "app/dao/helpers.h"
#include "app/dao/mall_stockchange_log.h"
#include "app/dao/mall_warehouse.h"
#include "app/dao/mall_warehouse_priority_shipping.h"
#include "app/dao/mall_warehouse_stock.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

const auto& kStock = dao::MallWarehouseStock.Columns();
const auto& kLog = dao::MallStockchangeLog.Columns();

// Only builds the query; the caller decides whether to read or update. Sharing it keeps
// GetByWarehouseId and UpdateByWarehouseIdAndSkuId on the same row.
db::Model PairRow(model::Context& ctx, uint64_t warehouseId, int64_t skuId) {
    return dao::MallWarehouseStock.Ctx(ctx).Where(kStock.WarehouseId, warehouseId).Where(kStock.SkuId, skuId);
}

// An order and SKU can have several log rows, so callers that want one must also set an order.
db::Model OrderSku(model::Context& ctx, const std::string& orderId, int64_t skuId) {
    return dao::MallStockchangeLog.Ctx(ctx).Where(kLog.OrderId, orderId).Where(kLog.SkuId, skuId);
}

}  // namespace

std::vector<entity::MallWarehouse> sWareHouse::GetAll(model::Context& ctx, int64_t shopId) {
    auto rows = db::Mapped([&] { return dao::ShopWarehouses(ctx, shopId); });
    // A shop without warehouses is an error to the caller, not an empty list.
    if (rows.empty()) throw xerror::NO_DATA;
    return rows;
}

std::vector<entity::MallWarehouseStock> sWareHouseStock::GetByWarehouseIds(
    model::Context& ctx, int64_t skuId, const std::vector<uint64_t>& warehouseIds) {
    return dao::detail::AllOrNoData<entity::MallWarehouseStock>(
        dao::MallWarehouseStock.Ctx(ctx)
            .Where(kStock.SkuId, skuId)
            .WhereIn(kStock.WarehouseId, warehouseIds));
}

entity::MallWarehouseStock sWareHouseStock::GetByWarehouseId(model::Context& ctx, uint64_t warehouseId,
                                                             int64_t skuId) {
    return db::Mapped([&] { return PairRow(ctx, warehouseId, skuId).One<entity::MallWarehouseStock>(); });
}

std::vector<entity::MallWarehouseStock> sWareHouseStock::GetByWarehouseIdAndSkuIds(
    model::Context& ctx, uint64_t warehouseId, const std::vector<int64_t>& skuIds) {
    return dao::detail::AllOrNoData<entity::MallWarehouseStock>(dao::MallWarehouseStock.Ctx(ctx)
                                                                    .Where(kStock.WarehouseId, warehouseId)
                                                                    .WhereIn(kStock.SkuId, skuIds));
}

void sWareHouseStock::UpdateByWarehouseIdAndSkuId(model::Context& ctx, uint64_t warehouseId, int64_t skuId,
                                                  const db::Data& data) {
    // The result of the update is dropped, so the caller does not learn whether a row matched.
    db::Mapped([&] { PairRow(ctx, warehouseId, skuId).Update(data); });
}

uint64_t sStockChangeLog::Insert(model::Context& ctx, const do_::MallStockchangeLog& row) {
    return db::Mapped(
        [&] { return static_cast<uint64_t>(dao::MallStockchangeLog.Ctx(ctx).InsertAndGetId(row)); });
}

// For callers that do not need the new row's id; Insert returns it.
void sStockChangeLog::Append(model::Context& ctx, const do_::MallStockchangeLog& row) {
    db::Mapped([&] { dao::MallStockchangeLog.Ctx(ctx).Insert(row); });
}

bool sStockChangeLog::DeleteById(model::Context& ctx, uint64_t id) {
    // True only when a row was really deleted, so a repeated call for the same id gives false.
    return db::Mapped([&] { return dao::MallStockchangeLog.Ctx(ctx).Where(kLog.Id, id).Delete() > 0; });
}

// Returns the ids this call itself deleted. With ids 5, 6 and 7, where 6 is already gone, the
// result is 5 and 7.
std::vector<uint64_t> sStockChangeLog::DeleteByIds(model::Context& ctx, const std::vector<uint64_t>& ids) {
    std::vector<uint64_t> removed;
    if (ids.empty()) return removed;
    db::Mapped([&] {
        dao::MallStockchangeLog.Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            // Starting empty keeps ids from an abandoned attempt out of the result should the body
            // run again.
            removed.clear();
            // The locking read holds the rows until the transaction ends. A second caller with the
            // same ids waits, then no longer finds them, so two callers cannot both claim one row.
            auto rows = dao::MallStockchangeLog.Ctx(tx)
                            .Fields(kLog.Id)
                            .WhereIn(kLog.Id, ids)
                            .ForUpdate()
                            .All<entity::MallStockchangeLog>();
            for (const auto& r : rows) removed.push_back(r.Id);
            if (!removed.empty()) dao::MallStockchangeLog.Ctx(tx).WhereIn(kLog.Id, removed).Delete();
        });
    });
    return removed;
}

entity::MallStockchangeLog sStockChangeLog::GetByOrderSku(model::Context& ctx, const std::string& orderId,
                                                          int64_t skuId) {
    // Of several rows for the order and SKU, the one with the lowest id is taken.
    return db::Mapped(
        [&] { return OrderSku(ctx, orderId, skuId).OrderAsc(kLog.Id).One<entity::MallStockchangeLog>(); });
}

std::vector<entity::MallStockchangeLog> sStockChangeLog::GetAllByOrderSku(model::Context& ctx,
                                                                         const std::string& orderId, int64_t skuId) {
    return dao::detail::AllOrNoData<entity::MallStockchangeLog>(OrderSku(ctx, orderId, skuId).OrderAsc(kLog.Id));
}

std::vector<entity::MallStockchangeLog> sStockChangeLog::GetByOrders(
    model::Context& ctx, const std::vector<std::string>& orderIds) {
    // Sorted by id across all the orders, so rows of different orders may be mixed and a caller
    // that needs them per order must group them.
    return dao::detail::AllOrNoData<entity::MallStockchangeLog>(
        dao::MallStockchangeLog.Ctx(ctx).WhereIn(kLog.OrderId, orderIds).OrderAsc(kLog.Id));
}

void sStockChangeLog::DeleteByOrderSku(model::Context& ctx, const std::string& orderId, int64_t skuId) {
    // Removes every log row of the order and SKU, not just the one GetByOrderSku would return.
    db::Mapped([&] { OrderSku(ctx, orderId, skuId).Delete(); });
}

bool sStockChangeLog::Exist(model::Context& ctx, const std::string& orderId) {
    // A count reads no "missing row": without rows it is 0, which is false.
    return db::Mapped([&] { return dao::MallStockchangeLog.Ctx(ctx).Where(kLog.OrderId, orderId).Count(); }) >
           0;
}

std::vector<entity::MallWarehousePriorityShipping> sWareHousePriorityShipping::GetAll(model::Context& ctx,
                                                                                      int64_t shopId) {
    const auto& c = dao::MallWarehousePriorityShipping.Columns();
    // The highest weight comes first and equal weights fall back to the lower id, which keeps the
    // order stable: ids 9 and 2 with weight 5 and id 4 with weight 1 come out as 2, 9, 4.
    return dao::detail::AllOrNoData<entity::MallWarehousePriorityShipping>(
        dao::MallWarehousePriorityShipping.Ctx(ctx).Where(c.ShopId, shopId).OrderBy("weight desc, id asc"));
}

}  // namespace logic::mall
