// Short-lived values and cross-process locks in Redis, on the default connection group.
//
//   auto rs = redisservice::NewRedisService();
//   std::string token = rs.TryLock("system_upgrade_2024-01-01", 60);  // LOCK_IN_USE when held
//   ...
//   rs.FreeLock("system_upgrade_2024-01-01", token);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace redisservice {

class Pool;

class RedisService {
public:
    // On the default pool (see NewRedisService).
    RedisService();
    explicit RedisService(std::shared_ptr<Pool> pool);

    // Stores a text that lives `ttl` seconds; a ttl of 0 or less leaves no key behind.
    void Set(std::string_view key, std::string_view value, int64_t ttl) const;
    // The stored text; none when the key does not exist.
    std::optional<std::string> Get(std::string_view key) const;
    // The stored text; xerror::NO_CACHE when the key is missing or holds the empty text.
    std::string MustGetString(std::string_view key) const;

    // Takes the lock `key` for `ttl` seconds (at least 1) without waiting, key and expiry in
    // one command. Answers the holder's token, which FreeLock needs; throws
    // xerror::LOCK_IN_USE when the lock is held.
    std::string TryLock(std::string_view key, int64_t ttl) const;
    // Frees the lock when `token` still holds it; a lock that lapsed and was taken by another
    // holder stays. Answers whether it freed the lock; a missing key is no error.
    bool FreeLock(std::string_view key, std::string_view token) const;
    // Gives the lock `ttl` seconds (at least 1) to live from now when `token` still holds it;
    // answers whether it did (false: the lock lapsed or another holder has it).
    bool RenewLock(std::string_view key, std::string_view token, int64_t ttl) const;

private:
    std::shared_ptr<Pool> pool_;
};

// A service on the default Redis group; ends the process with the fatal line
// "redis.default.address is not exist, ..." when that setting is missing or empty.
RedisService NewRedisService();

}  // namespace redisservice
