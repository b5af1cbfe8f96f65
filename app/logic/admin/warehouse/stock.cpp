#include "app/dao/mall_stockchange_log.h"
#include "app/dao/mall_warehouse_stock.h"
#include "app/logic/admin/warehouse/warehouse.h"
#include "db/error.h"

namespace logic::admin {
namespace {

// A limit of 0 or below reads this many rows.
constexpr int64_t kDefaultPageLimit = 100;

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

void sWareHouseStock::Update(model::Context& ctx, uint64_t warehouseId, int64_t skuId, const db::Data& data) {
    db::Mapped([&] { PairRow(ctx, warehouseId, skuId).Update(data); });
}

service::admin::StockPage sWareHouseStock::Paging(model::Context& ctx, uint64_t warehouseId, int64_t offset,
                                                  int64_t limit) {
    if (offset < 0) offset = 0;
    if (limit <= 0) limit = kDefaultPageLimit;
    service::admin::StockPage out;
    auto rows =
        db::Mapped([&] { return dao::MallWarehouseStock.PageWithSku(ctx, warehouseId, offset, limit); });
    if (rows.empty()) return out;
    out.Total = db::Mapped([&] {
        return dao::MallWarehouseStock.Ctx(ctx)
            .Where(dao::MallWarehouseStock.Columns().WarehouseId, warehouseId)
            .Count();
    });
    out.List.reserve(rows.size());
    for (auto& r : rows) {
        if (!r.Sku) {
            --out.Total;
            continue;
        }
        auto& line = out.List.emplace_back();
        line.Sku = std::move(*r.Sku);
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
