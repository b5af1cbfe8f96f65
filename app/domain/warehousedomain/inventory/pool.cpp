#include "app/domain/warehousedomain/inventory/pool.h"

#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"

namespace inventory {

Pool::Pool(model::Context& ctx) : Pool(ctx, redisservice::DefaultPool()) {}

Pool::Pool(model::Context& ctx, std::shared_ptr<redisservice::Pool> redis) : ctx_(&ctx), redis_(std::move(redis)) {}

std::string Pool::Key(uint64_t warehouseId) { return "inventory-" + std::to_string(warehouseId); }

void Pool::ClearStock(uint64_t warehouseId, int64_t skuId) {
    redisservice::LockGuard lock(redisservice::RedisService(redis_), kLockKey, kLockSeconds);
    redis_->Command("HDEL", redisservice::Key{Key(warehouseId)}, std::to_string(skuId));
}

}  // namespace inventory
