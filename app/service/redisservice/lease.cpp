#include "app/service/redisservice/lease.h"

#include <exception>
#include <string>
#include <utility>

#include "utility/logger.h"

namespace redisservice {

Lease::Lease(RedisService rs, std::string_view key, int64_t ttl)
    : guard_(std::move(rs), key, ttl), ttl_(ttl), renewer_([this] { Renew(); }) {}

Lease::~Lease() {
    {
        std::lock_guard lk(mu_);
        done_ = true;
    }
    cv_.notify_all();
    renewer_.join();
}

bool Lease::Held() {
    std::lock_guard lk(mu_);
    return !lapsed_;
}

void Lease::Renew() {
    const auto every = std::chrono::milliseconds(ttl_ * 1000 / 3);
    std::unique_lock lk(mu_);
    while (!cv_.wait_for(lk, every, [this] { return done_; })) {
        bool ok = false;
        try {
            ok = guard_.Renew(ttl_);
        } catch (const std::exception& e) {
            utility::Error("renewal of the lock " + guard_.Key() + " failed: " + e.what());
        }
        if (!ok) {
            lapsed_ = true;
            return;
        }
    }
}

}  // namespace redisservice
