// A Redis lock held as a lease: a short time to live that a background thread renews while the
// holder works, so a holder that dies blocks the key only until the lease runs out.
//
//   redisservice::Lease lease(redisservice::NewRedisService(), "orderflowlock_" + id, 30);
//   ...; if (!lease.Held()) throw ...;   // a renewal found the lock lapsed: stop before writing
//   // the lock is freed when `lease` goes out of scope
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/service/redisservice/redisservice.h"

namespace redisservice {

class Lease {
public:
    // Takes the lock for `ttl` seconds (xerror::LOCK_IN_USE when held) and renews it to `ttl`
    // every third of it until the lease ends.
    Lease(RedisService rs, std::string_view key, int64_t ttl);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Whether the lock is still this lease's; false once a renewal failed or found it lapsed.
    bool Held();

private:
    void Renew();

    LockGuard guard_;
    int64_t ttl_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    bool lapsed_ = false;
    std::thread renewer_;
};

}  // namespace redisservice
