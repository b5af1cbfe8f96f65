// The console's warehouse services: the warehouses of a shop, the stock of SKUs in them, the
// stock-change log of order lines and the priority-shipping weights. Every operation answers
// database failures as coded errors (a duplicate key DATA_EXISTS, 2202).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dao/mall_warehouse_stock.h"
#include "app/model/context.h"
#include "app/model/do/mall_stockchange_log.h"
#include "app/model/do/mall_warehouse.h"
#include "app/model/do/mall_warehouse_priority_shipping.h"
#include "app/model/do/mall_warehouse_stock.h"
#include "app/model/entity/mall_warehouse.h"
#include "app/model/entity/mall_warehouse_priority_shipping.h"
#include "app/model/entity/mall_warehouse_stock.h"
#include "db/value.h"

namespace service::admin {

class IWareHouse {
public:
    virtual ~IWareHouse() = default;
    // Inserts the warehouse (unset fields take the database's defaults) and answers its id. An id
    // left unset (or 0) is drawn; a drawn id that is taken is drawn again, at most three draws,
    // then DATA_EXISTS.
    virtual uint64_t Insert(model::Context& ctx, const do_::MallWarehouse& row) = 0;
    // The shop's warehouse of that name or id; NO_DATA when none.
    virtual entity::MallWarehouse GetByName(model::Context& ctx, int64_t shopId, const std::string& name) = 0;
    virtual entity::MallWarehouse GetByWareHouseId(model::Context& ctx, int64_t shopId,
                                                   uint64_t warehouseId) = 0;
    // The warehouse of that id in whichever shop it is; NO_DATA when none.
    virtual entity::MallWarehouse GetById(model::Context& ctx, uint64_t warehouseId) = 0;
    // A merchant's new warehouse of row.ShopId (status 1, created now; the id is drawn) in one
    // transaction that locks the shop's row over the count, the name test and the insert, so
    // concurrent creates keep both rules: the plain errors "can only create up to 10 warehouses"
    // and "%q warehouse already exists" (the name). Answers the new id.
    virtual uint64_t Create(model::Context& ctx, const do_::MallWarehouse& row) = 0;
    // The shop's warehouses in the database's order; NO_DATA when it has none.
    virtual std::vector<entity::MallWarehouse> GetAll(model::Context& ctx, int64_t shopId) = 0;
    // Sets those columns on the shop's warehouse (no row: nothing changes, no error).
    virtual void Update(model::Context& ctx, int64_t shopId, uint64_t warehouseId, const db::Data& data) = 0;
    // Deletes the shop's warehouse; deleting nothing is no error.
    virtual void Delete(model::Context& ctx, int64_t shopId, uint64_t warehouseId) = 0;
    virtual int64_t Count(model::Context& ctx, int64_t shopId) = 0;
    // Gives a shop without any warehouse its default one ("默认仓库", status 1); a shop that
    // has a warehouse keeps what it has.
    virtual void CreateDefaultWarehouse(model::Context& ctx, int64_t shopId) = 0;
};

// One page of a warehouse's stock and the number of its stock rows (less the rows of the page
// whose SKU is gone).
struct StockPage {
    std::vector<dao::SkuDetails> List;
    int64_t Total = 0;
};

// How a merchant's stock edit treats the pair's row.
enum class StockWrite {
    Create,  // the row must be new: DATA_EXISTS when the pair has one
    Update,  // the row must exist: NO_DATA when the pair has none
    Upsert,  // either
};

// A merchant's setting of the stock of a SKU in a warehouse. ShopId and Title go into a new
// row only.
struct StockSetting {
    uint64_t WarehouseId = 0;
    int64_t SkuId = 0;
    int64_t Quantity = 0;
    int64_t ShopId = 0;
    std::string Title;
};

class IWareHouseStock {
public:
    virtual ~IWareHouseStock() = default;
    // Inserts the stock row and answers its id; a second row of one warehouse and SKU is
    // DATA_EXISTS and writes nothing.
    virtual uint64_t Insert(model::Context& ctx, const do_::MallWarehouseStock& row) = 0;
    // The row of the warehouse and SKU; NO_DATA when none.
    virtual entity::MallWarehouseStock Get(model::Context& ctx, uint64_t warehouseId, int64_t skuId) = 0;
    // Sets those columns on the row of the warehouse and SKU (no row: no error).
    virtual void Update(model::Context& ctx, uint64_t warehouseId, int64_t skuId, const db::Data& data) = 0;
    // Sets the pair's row to s.Quantity units and moves the stock pool and the SKU's stock_num
    // by the change (new minus old; a new row counts from 0), in one transaction that reads the
    // row FOR UPDATE, writes it, moves the pool (Pool::Preheating: the plain error "lock is in
    // use" while an order pick holds the pool's lock) and publishes a non-zero change as
    // "StockModification". Any failure, the commit's included, leaves the row, the pool and the
    // SKU as they were, so concurrent edits of one pair neither lose units nor part the pool
    // from the row.
    virtual void Set(model::Context& ctx, const StockSetting& s, StockWrite mode) = 0;
    // `limit` stock rows after `offset` with their SKUs: an offset below 0 reads as 0, a limit of
    // 0 or below as 100; a row whose SKU is gone is left out and lowers the total by one; a page
    // without rows answers an empty list and total 0.
    virtual StockPage Paging(model::Context& ctx, uint64_t warehouseId, int64_t offset, int64_t limit) = 0;
};

class IStockChangeLog {
public:
    virtual ~IStockChangeLog() = default;
    // Inserts the log row and answers its id.
    virtual uint64_t Insert(model::Context& ctx, const do_::MallStockchangeLog& row) = 0;
    virtual void DeleteById(model::Context& ctx, uint64_t id) = 0;
};

class IWareHousePriorityShipping {
public:
    virtual ~IWareHousePriorityShipping() = default;
    // Inserts the row and answers its id; a weight the shop already uses is DATA_EXISTS.
    virtual uint64_t Insert(model::Context& ctx, const do_::MallWarehousePriorityShipping& row) = 0;
    // The shop's rows in the database's order; NO_DATA when none.
    virtual std::vector<entity::MallWarehousePriorityShipping> GetAll(model::Context& ctx,
                                                                      int64_t shopId) = 0;
    // The shop's row of that weight; NO_DATA when none.
    virtual entity::MallWarehousePriorityShipping GetByWeight(model::Context& ctx, int64_t shopId,
                                                              int32_t weight) = 0;
    // Sets those columns on the shop's rows of the warehouse (none: nothing changes, no error).
    virtual void Update(model::Context& ctx, int64_t shopId, uint64_t warehouseId, const db::Data& data) = 0;
};

IWareHouse& WareHouse();
void RegisterWareHouse(std::shared_ptr<IWareHouse> impl);
IWareHouseStock& WareHouseStock();
void RegisterWareHouseStock(std::shared_ptr<IWareHouseStock> impl);
IStockChangeLog& StockChangeLog();
void RegisterStockChangeLog(std::shared_ptr<IStockChangeLog> impl);
IWareHousePriorityShipping& WareHousePriorityShipping();
void RegisterWareHousePriorityShipping(std::shared_ptr<IWareHousePriorityShipping> impl);

}  // namespace service::admin
