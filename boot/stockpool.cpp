/*
 * Sets stock pool counts from the database, either for all chosen warehouses in one rebuild with a
 * printed report, or one by one for those not yet built. The first passes errors to the caller;
 * the second logs a warehouse's error and goes on.
 */
#include "boot/stockpool.h"

#include <optional>
#include <ostream>
#include <string>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/context.h"
#include "utility/logger.h"

namespace boot {
namespace {

// A count that was absent before or after shows as "none", which keeps it apart from 0.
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

size_t WarmStockPool(model::Context& ctx, const std::function<bool()>& stop) {
    size_t built = 0;
    for (uint64_t w : inventory::Pool::WarehousesOf(ctx, 0)) {
        // An empty stop function is allowed and means the loop runs to the end.
        if (stop && stop()) break;
        try {
            model::Context bg = model::Context::Background();
            inventory::Pool pool(bg);
            // Pools already built are left alone and not counted.
            if (pool.Built(w)) continue;
            pool.Rebuild({w});
            ++built;
        } catch (const std::exception& e) {
            utility::Error("stock pool: warehouse " + std::to_string(w) + " not built at start: " + e.what());
        }
    }
    return built;
}

}  // namespace boot
