/*
 * Builds Redis commands for short-lived values and token-held locks and runs them through a shared
 * connection pool. The static command builders only assemble arguments, so the same command can be
 * run here at once or placed in a caller's pipeline. A lock is a key whose value is a random
 * token; freeing and renewing send that token back to a script that compares it on the server
 * before touching the key. The guard keeps key, token and a held flag together, and that flag
 * alone decides whether its destructor sends a free.
 */
#include "app/service/redisservice/redisservice.h"

#include <stdexcept>

#include "app/service/redisservice/pool.h"
#include "utility/charset/charset.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace redisservice {
namespace {

// Deletes the key only while it still holds the caller's token.
constexpr const char* kFreeLockScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) else return 0 end";

// Extends the key's time to live only while it still holds the caller's token.
constexpr const char* kRenewLockScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('EXPIRE', KEYS[1], ARGV[2]) else return 0 end";

constexpr size_t kTokenLength = 32;

}  // namespace

RedisService::RedisService() : pool_(DefaultPool()) {}

RedisService::RedisService(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

RedisService NewRedisService() { return RedisService(); }

Args RedisService::SetCommand(std::string_view key, std::string_view value, int64_t ttl) {
    // An expiry of 0 or less removes the key at once: nothing is left behind.
    if (ttl <= 0) return Args("DEL", Key{key});
    return Args("SET", Key{key}, value, "EX", ttl);
}

void RedisService::Set(std::string_view key, std::string_view value, int64_t ttl) const {
    pool_->Run(SetCommand(key, value, ttl));
}

std::optional<std::string> RedisService::Get(std::string_view key) const {
    Reply r = pool_->Command("GET", Key{key});
    return r.Text();
}

std::string RedisService::MustGetString(std::string_view key) const {
    auto v = Get(key);
    if (!v || v->empty()) throw xerror::NO_CACHE;
    return *v;
}

std::optional<std::string> RedisService::Take(std::string_view key) const {
    Reply r = pool_->Command("GETDEL", Key{key});
    return r.Text();
}

bool RedisService::Delete(std::string_view key) const {
    return pool_->Command("DEL", Key{key}).integer > 0;
}

int64_t RedisService::DeleteAll(const std::vector<std::string>& keys) const {
    // DEL without a key is an error in Redis, so an empty list never reaches the pool. A name
    // listed twice counts once in the answer.
    if (keys.empty()) return 0;
    Args del("DEL");
    for (const auto& k : keys) del.AddKey(k);
    return pool_->Run(del).integer;
}

std::string RedisService::NewLockToken() { return charset::RandomCreateBytes(kTokenLength); }

Args RedisService::TryLockCommand(std::string_view key, std::string_view token, int64_t ttl) {
    if (ttl < 1) throw std::invalid_argument("TryLock: the time to live must be at least 1 second");
    return Args("SET", Key{key}, token, "NX", "EX", ttl);
}

// SET with NX answers nil when the key already exists. Pool::Run throws on an error reply itself,
// so the error branch matters for replies taken out of a pipeline.
void RedisService::TookLock(const Reply& reply) {
    if (reply.IsNil()) throw xerror::LOCK_IN_USE;
    if (reply.IsError()) throw std::runtime_error("SET NX: " + reply.str);
}

std::string RedisService::TryLock(std::string_view key, int64_t ttl) const {
    std::string token = NewLockToken();
    TookLock(pool_->Run(TryLockCommand(key, token, ttl)));
    return token;
}

Args RedisService::FreeLockCommand(std::string_view key, std::string_view token) {
    // The 1 tells EVAL how many keys follow. Wrapping the name in Key records position 3 for the
    // pool's prefix, so KEYS[1] is the same name that SET wrote.
    return Args("EVAL", kFreeLockScript, 1, Key{key}, token);
}

bool RedisService::FreeLock(std::string_view key, std::string_view token) const {
    Reply r = pool_->Run(FreeLockCommand(key, token));
    return r.type == Reply::Type::Integer && r.integer > 0;
}

bool RedisService::RenewLock(std::string_view key, std::string_view token, int64_t ttl) const {
    if (ttl < 1) throw std::invalid_argument("RenewLock: the time to live must be at least 1 second");
    Reply r = pool_->Command("EVAL", kRenewLockScript, 1, Key{key}, token, ttl);
    return r.type == Reply::Type::Integer && r.integer > 0;
}

LockGuard::LockGuard(RedisService rs, std::string_view key, int64_t ttl) : rs_(std::move(rs)), key_(key) {
    token_ = rs_.TryLock(key_, ttl);
    held_ = true;
}

LockGuard::LockGuard(RedisService rs, std::string key, std::string token)
    : rs_(std::move(rs)), key_(std::move(key)), token_(std::move(token)), held_(true) {}

LockGuard::LockGuard(LockGuard&& o) noexcept
    : rs_(std::move(o.rs_)), key_(std::move(o.key_)), token_(std::move(o.token_)), held_(o.held_) {
    // Only one of the two guards may free the lock, so the source gives up its claim.
    o.held_ = false;
}

LockGuard::~LockGuard() {
    if (!held_) return;
    // An exception leaving a destructor would end the process.
    try {
        Release();
    } catch (const std::exception& e) {
        utility::Error("redis lock " + key_ + " not freed (it lapses with its time to live): " + e.what());
    }
}

bool LockGuard::Renew(int64_t ttl) {
    if (!held_) return false;
    // A false answer leaves held_ set; a later Release still sends the free, which the token
    // comparison turns into a no-op if another holder has the key.
    return rs_.RenewLock(key_, token_, ttl);
}

bool LockGuard::Release() {
    if (!held_) return false;
    // Cleared before the command is sent: if FreeLock throws, the destructor does not try again
    // and the key stays until its time to live runs out.
    held_ = false;
    return rs_.FreeLock(key_, token_);
}

}  // namespace redisservice
