// The storefront side's warehouse logic: reads of mall_warehouse, the stock rows and their
// counters, the stock-change log of order lines and the priority-shipping order.
#pragma once

#include "app/service/mall/warehouse.h"

namespace logic::mall {

// Splits warehouse work into four stateless classes, each implementing its own service interface.
// A caller can take the shop's warehouses and priorities, look up stock for a SKU in those
// warehouses, change a stock row and note the change in the log. No method here ties a stock
// update to its log entry, so keeping the two in step is up to the caller.
class sWareHouse : public service::mall::IWareHouse {
public:
    std::vector<entity::MallWarehouse> GetAll(model::Context& ctx, int64_t shopId) override;
};

// Stock rows are addressed by warehouse and SKU together, never by their own id.
class sWareHouseStock : public service::mall::IWareHouseStock {
public:
    std::vector<entity::MallWarehouseStock> GetByWarehouseIds(
        model::Context& ctx, int64_t skuId, const std::vector<uint64_t>& warehouseIds) override;
    entity::MallWarehouseStock GetByWarehouseId(model::Context& ctx, uint64_t warehouseId,
                                                int64_t skuId) override;
    std::vector<entity::MallWarehouseStock> GetByWarehouseIdAndSkuIds(
        model::Context& ctx, uint64_t warehouseId, const std::vector<int64_t>& skuIds) override;
    // data names just the columns to change.
    void UpdateByWarehouseIdAndSkuId(model::Context& ctx, uint64_t warehouseId, int64_t skuId,
                                     const db::Data& data) override;
};

// Log rows are reached either by their own id or by order, optionally narrowed to a SKU.
class sStockChangeLog : public service::mall::IStockChangeLog {
public:
    uint64_t Insert(model::Context& ctx, const do_::MallStockchangeLog& row) override;
    void Append(model::Context& ctx, const do_::MallStockchangeLog& row) override;
    bool DeleteById(model::Context& ctx, uint64_t id) override;
    // Compare the result with ids to see which rows were already gone; an empty input returns an
    // empty list without touching the database.
    std::vector<uint64_t> DeleteByIds(model::Context& ctx, const std::vector<uint64_t>& ids) override;
    entity::MallStockchangeLog GetByOrderSku(model::Context& ctx, const std::string& orderId,
                                             int64_t skuId) override;
    std::vector<entity::MallStockchangeLog> GetAllByOrderSku(model::Context& ctx, const std::string& orderId,
                                                             int64_t skuId) override;
    std::vector<entity::MallStockchangeLog> GetByOrders(model::Context& ctx,
                                                        const std::vector<std::string>& orderIds) override;
    void DeleteByOrderSku(model::Context& ctx, const std::string& orderId, int64_t skuId) override;
    bool Exist(model::Context& ctx, const std::string& orderId) override;
};

class sWareHousePriorityShipping : public service::mall::IWareHousePriorityShipping {
public:
    std::vector<entity::MallWarehousePriorityShipping> GetAll(model::Context& ctx, int64_t shopId) override;
};

}  // namespace logic::mall
