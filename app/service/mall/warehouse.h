// The storefront side's warehouse services, used by order placement, the stock events and the
// waybills: the warehouses of a shop, their stock rows, the stock-change log of order lines and
// the priority-shipping order. Every operation answers database failures as coded errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/do/mall_stockchange_log.h"
#include "app/model/entity/mall_stockchange_log.h"
#include "app/model/entity/mall_warehouse.h"
#include "app/model/entity/mall_warehouse_priority_shipping.h"
#include "app/model/entity/mall_warehouse_stock.h"
#include "db/value.h"

namespace service::mall {

class IWareHouse {
public:
    virtual ~IWareHouse() = default;
    // Every warehouse of the shop in the database's order; NO_DATA when it has none.
    virtual std::vector<entity::MallWarehouse> GetAll(model::Context& ctx, int64_t shopId) = 0;
};

// The value of "stock_quantity" in an update that adds `delta` (signed) to the stored quantity
// in the database, in the one UPDATE statement.
db::Expr StockQuantityPlus(int64_t delta);

class IWareHouseStock {
public:
    virtual ~IWareHouseStock() = default;
    // The SKU's rows in those warehouses; NO_DATA when none.
    virtual std::vector<entity::MallWarehouseStock> GetByWarehouseIds(
        model::Context& ctx, int64_t skuId, const std::vector<uint64_t>& warehouseIds) = 0;
    // The row of the warehouse and SKU; NO_DATA when none.
    virtual entity::MallWarehouseStock GetByWarehouseId(model::Context& ctx, uint64_t warehouseId,
                                                        int64_t skuId) = 0;
    // The warehouse's rows of those SKUs; NO_DATA when none.
    virtual std::vector<entity::MallWarehouseStock> GetByWarehouseIdAndSkuIds(
        model::Context& ctx, uint64_t warehouseId, const std::vector<int64_t>& skuIds) = 0;
    // Sets those columns on the row of the warehouse and SKU (a counter: StockQuantityPlus);
    // no row is no error.
    virtual void UpdateByWarehouseIdAndSkuId(model::Context& ctx, uint64_t warehouseId, int64_t skuId,
                                             const db::Data& data) = 0;
};

class IStockChangeLog {
public:
    virtual ~IStockChangeLog() = default;
    // Inserts the log row (unset fields take the database's defaults) and answers its id.
    virtual uint64_t Insert(model::Context& ctx, const do_::MallStockchangeLog& row) = 0;
    // Inserts the log row without asking its id: a write batch of the transaction holds it.
    virtual void Append(model::Context& ctx, const do_::MallStockchangeLog& row) = 0;
    // Whether the row was there and is removed now.
    virtual bool DeleteById(model::Context& ctx, uint64_t id) = 0;
    // The rows of those ids that were there and are removed now (locked first, so a concurrent
    // removal of one of them waits and then finds it gone), in the transaction the context
    // carries (its own when none).
    virtual std::vector<uint64_t> DeleteByIds(model::Context& ctx, const std::vector<uint64_t>& ids) = 0;
    // The first row of the order and SKU; NO_DATA when none.
    virtual entity::MallStockchangeLog GetByOrderSku(model::Context& ctx, const std::string& orderId,
                                                     int64_t skuId) = 0;
    // Every row of the order and SKU (one per order line of the SKU), oldest first; NO_DATA
    // when none.
    virtual std::vector<entity::MallStockchangeLog> GetAllByOrderSku(model::Context& ctx, const std::string& orderId,
                                                                     int64_t skuId) = 0;
    // Every row of those orders; NO_DATA when none.
    virtual std::vector<entity::MallStockchangeLog> GetByOrders(model::Context& ctx,
                                                                const std::vector<std::string>& orderIds) = 0;
    virtual void DeleteByOrderSku(model::Context& ctx, const std::string& orderId, int64_t skuId) = 0;
    // Whether the order has at least one row.
    virtual bool Exist(model::Context& ctx, const std::string& orderId) = 0;
};

class IWareHousePriorityShipping {
public:
    virtual ~IWareHousePriorityShipping() = default;
    // The shop's rows, heaviest weight first (equal weights in the database's order); NO_DATA
    // when none.
    virtual std::vector<entity::MallWarehousePriorityShipping> GetAll(model::Context& ctx,
                                                                      int64_t shopId) = 0;
};

IWareHouse& WareHouse();
void RegisterWareHouse(std::shared_ptr<IWareHouse> impl);
IWareHouseStock& WareHouseStock();
void RegisterWareHouseStock(std::shared_ptr<IWareHouseStock> impl);
IStockChangeLog& StockChangeLog();
void RegisterStockChangeLog(std::shared_ptr<IStockChangeLog> impl);
IWareHousePriorityShipping& WareHousePriorityShipping();
void RegisterWareHousePriorityShipping(std::shared_ptr<IWareHousePriorityShipping> impl);

}  // namespace service::mall
