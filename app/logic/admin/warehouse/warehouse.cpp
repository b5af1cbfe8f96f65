#include "app/logic/admin/warehouse/warehouse.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "app/dao/mall_warehouse.h"
#include "app/model/do/mall_warehouse.h"
#include "db/error.h"
#include "utility/datetime.h"

namespace logic::admin {

uint64_t NewWarehouseId() {
    unsigned char b[4];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source for a warehouse id");
    return (uint64_t{b[0]} << 24) | (uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | uint64_t{b[3]};
}

void sWareHouse::CreateDefaultWarehouse(model::Context& ctx, int64_t shopId) {
    const auto& cols = dao::MallWarehouse.Columns();
    db::Mapped([&] {
        if (dao::MallWarehouse.Ctx(ctx).Where(cols.ShopId, shopId).Count() > 0) return;
        do_::MallWarehouse row;
        row.WarehouseId = NewWarehouseId();
        row.Name = "默认仓库";
        row.Status = 1;
        row.ShopId = shopId;
        row.CreateTime = utility::DateTime::Now();
        dao::MallWarehouse.Ctx(ctx).Insert(row);
    });
}

}  // namespace logic::admin
