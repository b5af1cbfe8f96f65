// The Redis stock pool: one hash per warehouse, "inventory-<warehouse id>", whose fields are SKU
// ids in decimal and whose values are the units still free for new orders. Operations that must
// not interleave with each other, in any process, hold the global lock "inventory-lock" (30 s).
//
//   inventory::Pool(ctx).ClearStock(warehouseId, skuId);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/context.h"

namespace redisservice {
class Pool;
}

namespace inventory {

inline constexpr const char* kLockKey = "inventory-lock";
inline constexpr int64_t kLockSeconds = 30;

class Pool {
public:
    // On the default Redis group.
    explicit Pool(model::Context& ctx);
    Pool(model::Context& ctx, std::shared_ptr<redisservice::Pool> redis);

    // Removes the SKU from the warehouse's hash under the global lock: xerror::LOCK_IN_USE
    // while another holder has it (no waiting), a Redis failure as redisservice::RedisError.
    void ClearStock(uint64_t warehouseId, int64_t skuId);

    // The hash of a warehouse.
    static std::string Key(uint64_t warehouseId);

private:
    model::Context* ctx_;
    std::shared_ptr<redisservice::Pool> redis_;
};

}  // namespace inventory
