// The Redis-backed cache through which the console token keys are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace redisservice {
class Pool;
}

namespace cache {

class Cache {
public:
    explicit Cache(std::shared_ptr<redisservice::Pool> pool);

    // Stores the text under exactly the key for `ttl` seconds; 0 keeps it without expiry and a
    // negative ttl removes the key.
    void Set(std::string_view key, std::string_view value, int64_t ttl) const;
    // The stored text; none when the key does not exist.
    std::optional<std::string> Get(std::string_view key) const;
    bool Contains(std::string_view key) const;
    // Removes the key; a missing key is no error.
    void Remove(std::string_view key) const;

private:
    std::shared_ptr<redisservice::Pool> pool_;
};

// A new cache object on the default Redis group (which must be configured: see
// redisservice::DefaultPool).
Cache New();

}  // namespace cache
