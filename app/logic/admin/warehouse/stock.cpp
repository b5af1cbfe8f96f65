/*
 * Stores how many units of a SKU a warehouse holds and keeps the inventory pool in step with that
 * table. An absolute quantity goes in under a row lock, the pool is refreshed from the row inside
 * the same transaction, and the difference is then published as a stock event. Because the pool
 * does not roll back with the database, a failed transaction is followed by a second refresh. The
 * page read joins stock with SKU data, and the change log has a plain insert and a delete by id.
 */
#include <exception>
#include <limits>
#include <string>

#include "app/dao/mall_stockchange_log.h"
#include "app/dao/mall_warehouse_stock.h"
#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/admin/warehouse/warehouse.h"
#include "db/database.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// A limit of 0 or below reads this many rows.
constexpr int64_t kDefaultPageLimit = 100;

// Warehouse and SKU together identify a stock row, and Get, Update and the locking read in Set all
// go through this pair.
db::Model PairRow(model::Context& ctx, uint64_t warehouseId, int64_t skuId) {
    const auto& c = dao::MallWarehouseStock.Columns();
    return dao::MallWarehouseStock.Ctx(ctx).Where(c.WarehouseId, warehouseId).Where(c.SkuId, skuId);
}

}  // namespace

uint64_t sWareHouseStock::Insert(model::Context& ctx, const do_::MallWarehouseStock& row) {
    return db::Mapped(
        [&] { return static_cast<uint64_t>(dao::MallWarehouseStock.Ctx(ctx).InsertAndGetId(row)); });
}

entity::MallWarehouseStock sWareHouseStock::Get(model::Context& ctx, uint64_t warehouseId, int64_t skuId) {
    return db::Mapped([&] { return PairRow(ctx, warehouseId, skuId).One<entity::MallWarehouseStock>(); });
}

// Writes the given columns without touching the pool or publishing an event; Set is the path that
// does both.
void sWareHouseStock::Update(model::Context& ctx, uint64_t warehouseId, int64_t skuId, const db::Data& data) {
    db::Mapped([&] { PairRow(ctx, warehouseId, skuId).Update(data); });
}

// Sets an absolute quantity, not an increment. Create refuses a pair that has a row and Update
// refuses a pair without one; for another mode the row is made or changed as needed. Quantities
// from 0 to 2147483647 pass, anything else is refused before the database is touched.
void sWareHouseStock::Set(model::Context& ctx, const service::admin::StockSetting& s,
                          service::admin::StockWrite mode) {
    using service::admin::StockWrite;
    // The row holds a 32-bit count.
    if (s.Quantity < 0 || s.Quantity > std::numeric_limits<int32_t>::max())
        throw xerror::REQUEST_PARAMETER_WRONG;
    // The pool is built on a background context because it is used again after the caller's
    // transaction has failed. Declared before the pool, bg also outlives it.
    model::Context bg = model::Context::Background();
    inventory::Pool pool(bg);
    bool poolSet = false;  // the pool holds a count of this transaction, which may still fail
    try {
        db::DB().Transaction(ctx, [&](model::Context& tx, db::Tx&) {
            // The row stays locked until the transaction ends, so a second edit of the same row
            // waits and the old quantity read here is still right when the difference is worked
            // out.
            auto row = db::Mapped([&] {
                return PairRow(tx, s.WarehouseId, s.SkuId).ForUpdate().First<entity::MallWarehouseStock>();
            });
            if (row && mode == StockWrite::Create) throw xerror::DATA_EXISTS;
            if (!row && mode == StockWrite::Update) throw xerror::NO_DATA;
            // A missing row counts as 0, so a first setting of 30 is published as +30, while 30
            // over a stored 50 is published as -20.
            const int64_t old = row ? row->StockQuantity : 0;
            if (!row) {
                do_::MallWarehouseStock fresh;
                fresh.WarehouseId = s.WarehouseId;
                fresh.SkuId = s.SkuId;
                fresh.StockQuantity = static_cast<int32_t>(s.Quantity);
                fresh.ShopId = s.ShopId;
                if (!s.Title.empty()) fresh.Title = s.Title;
                fresh.CreateTime = utility::DateTime::Now();
                Insert(tx, fresh);
            } else if (old != s.Quantity) {
                Update(tx, s.WarehouseId, s.SkuId, db::Data{{"stock_quantity", s.Quantity}});
            }
            // The count follows the row as this transaction has it, less what is held.
            pool.Preheating(tx, s.WarehouseId, s.SkuId);
            // Raised only after the refresh has returned. From here on a failing publish or commit
            // leaves the pool with a count the database has dropped.
            poolSet = true;
            const int64_t moved = s.Quantity - old;
            // An unchanged quantity still refreshes the pool, but there is no movement to publish.
            // This return leaves only the lambda, so the transaction ends normally.
            if (moved == 0) return;
            eventdomain::StockChange change;
            change.ShopId = s.ShopId;
            change.WareHouseId = s.WarehouseId;
            change.SkuId = s.SkuId;
            change.ChangeQuantity = moved;
            eventdomain::Stock().Publish(tx, eventdomain::kStockModification, change);
        });
    } catch (...) {
        if (poolSet) {
            // Rolled back after the pool was set: set it again from the rows as they stand.
            try {
                // The repair has its own context and transaction, since those of the failed edit
                // can no longer be relied on.
                model::Context again = model::Context::Background();
                db::DB().Transaction(
                    again, [&](model::Context& tx, db::Tx&) { pool.Preheating(tx, s.WarehouseId, s.SkuId); });
            } catch (const std::exception& e) {
                utility::Error("stock edit of warehouse " + std::to_string(s.WarehouseId) + " sku " +
                               std::to_string(s.SkuId) +
                               " failed, and its pool keeps the edit's count until the next edit or "
                               "rebuild: " +
                               e.what());
            }
        }
        // The caller gets the failure of the edit itself; a standard exception from the repair is
        // only logged and does not replace it.
        throw;
    }
}

service::admin::StockPage sWareHouseStock::Paging(model::Context& ctx, uint64_t warehouseId, int64_t offset,
                                                  int64_t limit) {
    if (offset < 0) offset = 0;
    if (limit <= 0) limit = kDefaultPageLimit;
    service::admin::StockPage out;
    auto rows =
        db::Mapped([&] { return dao::MallWarehouseStock.PageWithSku(ctx, warehouseId, offset, limit); });
    // Without rows the count query is skipped and the page goes back as default-constructed, which
    // also happens for an offset past the last row.
    if (rows.empty()) return out;
    out.Total = db::Mapped([&] {
        return dao::MallWarehouseStock.Ctx(ctx)
            .Where(dao::MallWarehouseStock.Columns().WarehouseId, warehouseId)
            .Count();
    });
    out.List.reserve(rows.size());
    for (auto& r : rows) {
        if (!r.Sku) {
            // A stock row whose SKU is gone is left out of the list and taken off the total: a
            // count of 12 with two such rows on this page gives 10. Only the rows of this page are
            // examined.
            --out.Total;
            continue;
        }
        auto& line = out.List.emplace_back();
        line.Sku = std::move(*r.Sku);
        // The SKU's own stock figure is replaced by the quantity in this warehouse, which is what
        // the page shows.
        line.Sku.StockNum = r.Stock.StockQuantity;
        line.Title = std::move(r.Stock.Title);
    }
    return out;
}

uint64_t sStockChangeLog::Insert(model::Context& ctx, const do_::MallStockchangeLog& row) {
    return db::Mapped(
        [&] { return static_cast<uint64_t>(dao::MallStockchangeLog.Ctx(ctx).InsertAndGetId(row)); });
}

void sStockChangeLog::DeleteById(model::Context& ctx, uint64_t id) {
    db::Mapped(
        [&] { dao::MallStockchangeLog.Ctx(ctx).Where(dao::MallStockchangeLog.Columns().Id, id).Delete(); });
}

}  // namespace logic::admin
