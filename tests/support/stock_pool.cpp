/*
 * Sets stock straight in the two places it is kept, the database row and the warehouse's Redis
 * hash. FreeUnits writes the row first and then calls SetPoolCount, so both end on the same count.
 */
#include "tests/support/stock_pool.h"

#include <string>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"

namespace testsupport {

void SetPoolCount(uint64_t warehouseId, int64_t skuId, int64_t n) {
    model::Context bg = model::Context::Background();
    const std::string source = inventory::Pool(bg).Source();
    redisservice::DefaultPool()->Command("HSET", redisservice::Key{inventory::Pool::Key(warehouseId)},
                                         std::to_string(skuId), n, inventory::kBuiltField, 1,
                                         inventory::kSourceField, source);
}

// A row that exists keeps its shop_id and only its counts change; a new row of an unknown
// warehouse gets shop 0.
void FreeUnits(uint64_t warehouseId, int64_t skuId, int64_t n) {
    db::DB().Exec(
        "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) SELECT ?, ?, ?, "
        "COALESCE((SELECT shop_id FROM mall_warehouse WHERE warehouse_id = ? LIMIT 1), 0) "
        "ON DUPLICATE KEY UPDATE stock_quantity = VALUES(stock_quantity), held = 0",
        {warehouseId, skuId, n, warehouseId});
    SetPoolCount(warehouseId, skuId, n);
}

}  // namespace testsupport
