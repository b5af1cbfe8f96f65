/*
 * Maps each cache operation to a Redis command on a shared pool; the object holds no entries
 * itself, so even its const methods can write.
 */
#include "app/com/cache/cache.h"

#include "app/service/redisservice/pool.h"

namespace cache {

using redisservice::Key;

Cache::Cache(std::shared_ptr<redisservice::Pool> pool) : pool_(std::move(pool)) {}

Cache New() { return Cache(redisservice::DefaultPool()); }

void Cache::Set(std::string_view key, std::string_view value, int64_t ttl) const {
    // Redis refuses an EX of 0 or less, so only a positive ttl is sent; a plain SET also clears an
    // earlier expiry.
    if (ttl < 0) {
        Remove(key);
    } else if (ttl == 0) {
        pool_->Command("SET", Key{key}, value);
    } else {
        pool_->Command("SET", Key{key}, value, "EX", ttl);
    }
}

std::optional<std::string> Cache::Get(std::string_view key) const { return pool_->Command("GET", Key{key}).Text(); }

bool Cache::Contains(std::string_view key) const { return pool_->Command("EXISTS", Key{key}).integer > 0; }

void Cache::Remove(std::string_view key) const { pool_->Command("DEL", Key{key}); }

}  // namespace cache
