// The console's warehouse logic over mall_warehouse, mall_warehouse_stock, mall_stockchange_log
// and mall_warehouse_priority_shipping.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/service/admin/warehouse.h"

namespace logic::admin {

// Where the four random bytes of a warehouse id come from; an empty one is the system's source.
using WarehouseIdBytes = std::function<std::array<uint8_t, 4>()>;

// A new warehouse id: four random bytes (the first four of a version-4 UUID), big-endian, so
// always below 2^32. A failing system source throws.
uint64_t NewWarehouseId(const WarehouseIdBytes& source = {});

class sWareHouse : public service::admin::IWareHouse {
public:
    // `idBytes` draws the ids of new warehouses (empty: the system's source).
    explicit sWareHouse(WarehouseIdBytes idBytes = {}) : idBytes_(std::move(idBytes)) {}

    uint64_t Insert(model::Context& ctx, const do_::MallWarehouse& row) override;
    entity::MallWarehouse GetByName(model::Context& ctx, int64_t shopId, const std::string& name) override;
    entity::MallWarehouse GetByWareHouseId(model::Context& ctx, int64_t shopId,
                                           uint64_t warehouseId) override;
    entity::MallWarehouse GetById(model::Context& ctx, uint64_t warehouseId) override;
    uint64_t Create(model::Context& ctx, const do_::MallWarehouse& row) override;
    std::vector<entity::MallWarehouse> GetAll(model::Context& ctx, int64_t shopId) override;
    void Update(model::Context& ctx, int64_t shopId, uint64_t warehouseId, const db::Data& data) override;
    void Delete(model::Context& ctx, int64_t shopId, uint64_t warehouseId) override;
    int64_t Count(model::Context& ctx, int64_t shopId) override;
    void CreateDefaultWarehouse(model::Context& ctx, int64_t shopId) override;

private:
    WarehouseIdBytes idBytes_;
};

class sWareHouseStock : public service::admin::IWareHouseStock {
public:
    uint64_t Insert(model::Context& ctx, const do_::MallWarehouseStock& row) override;
    entity::MallWarehouseStock Get(model::Context& ctx, uint64_t warehouseId, int64_t skuId) override;
    void Update(model::Context& ctx, uint64_t warehouseId, int64_t skuId, const db::Data& data) override;
    void Set(model::Context& ctx, const service::admin::StockSetting& s, service::admin::StockWrite mode) override;
    service::admin::StockPage Paging(model::Context& ctx, uint64_t warehouseId, int64_t offset,
                                     int64_t limit) override;
};

class sStockChangeLog : public service::admin::IStockChangeLog {
public:
    uint64_t Insert(model::Context& ctx, const do_::MallStockchangeLog& row) override;
    void DeleteById(model::Context& ctx, uint64_t id) override;
};

class sWareHousePriorityShipping : public service::admin::IWareHousePriorityShipping {
public:
    uint64_t Insert(model::Context& ctx, const do_::MallWarehousePriorityShipping& row) override;
    std::vector<entity::MallWarehousePriorityShipping> GetAll(model::Context& ctx, int64_t shopId) override;
    entity::MallWarehousePriorityShipping GetByWeight(model::Context& ctx, int64_t shopId,
                                                      int32_t weight) override;
    void Update(model::Context& ctx, int64_t shopId, uint64_t warehouseId, const db::Data& data) override;
};

}  // namespace logic::admin
