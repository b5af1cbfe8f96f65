// A Redis lock held as a lease: a short time to live that a background thread renews while the
// holder works, so a holder that dies blocks the key only until the lease runs out. One renewal
// thread serves every lease of the process.
//
//   redisservice::Lease lease(redisservice::NewRedisService(), "orderflowlock_" + id, 30);
//   ...; if (!lease.Held()) throw ...;   // a renewal found the lock lapsed: stop before writing
//   // the lock is freed when `lease` goes out of scope
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"

namespace redisservice {

class Lease {
public:
    // Takes the lock for `ttl` seconds (xerror::LOCK_IN_USE when held) and renews it to `ttl`
    // every third of it until the lease ends.
    Lease(RedisService rs, std::string_view key, int64_t ttl);
    // Holds, and renews from now on, a lock the caller took for `ttl` seconds with `token`
    // (RedisService::TryLockCommand in a pipeline of its own).
    Lease(RedisService rs, std::string key, std::string token, int64_t ttl);
    // Stops the renewals and frees the lock; waits for no renewal under way (a renewal that
    // comes after the free finds the token gone and changes nothing).
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Whether the lock is still this lease's; false once a renewal failed or found it lapsed.
    bool Held();

    // The command that frees the lock, for a pipeline of the caller's; once its reply came
    // back without an error, Freed() ends the lease (the renewals stop and the destructor frees
    // nothing). Without Freed() the destructor frees the lock as ever.
    Args FreeCommand() const;
    void Freed();

    // What the renewal thread keeps of a lease; shared with it so that a lease may end while
    // one of its renewals is under way.
    struct Renewal;

private:
    LockGuard guard_;
    std::shared_ptr<Renewal> renewal_;
};

}  // namespace redisservice
