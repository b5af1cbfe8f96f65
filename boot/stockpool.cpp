#include "boot/stockpool.h"

#include <optional>
#include <ostream>
#include <string>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/context.h"

namespace boot {
namespace {

std::string Shown(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "none"; }

}  // namespace

void RebuildStockPool(model::Context& ctx, int64_t shopId, std::ostream& out) {
    const auto warehouses = inventory::Pool::WarehousesOf(ctx, shopId);
    model::Context bg = model::Context::Background();
    const auto changes = inventory::Pool(bg).Rebuild(warehouses);
    for (const auto& c : changes)
        out << "warehouse " << c.WarehouseId << " sku " << c.SkuId << ": " << Shown(c.Before) << " -> "
            << Shown(c.After) << "\n";
    out << "stock pool rebuilt: " << warehouses.size() << " warehouse(s), " << changes.size()
        << " count(s) changed\n";
    out.flush();
}

}  // namespace boot
