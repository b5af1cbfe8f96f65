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
#include <vector>

namespace redisservice {

class Args;
class Pool;
struct Reply;

class RedisService {
public:
    // On the default pool (see NewRedisService).
    RedisService();
    explicit RedisService(std::shared_ptr<Pool> pool);

    // Stores a text that lives `ttl` seconds; a ttl of 0 or less leaves no key behind.
    void Set(std::string_view key, std::string_view value, int64_t ttl) const;
    // The command Set runs, for a pipeline of the caller's.
    static Args SetCommand(std::string_view key, std::string_view value, int64_t ttl);
    // The stored text; none when the key does not exist.
    std::optional<std::string> Get(std::string_view key) const;
    // The stored text; xerror::NO_CACHE when the key is missing or holds the empty text.
    std::string MustGetString(std::string_view key) const;
    // Reads the text and removes the key in one command (a value that is used once); none when
    // the key does not exist.
    std::optional<std::string> Take(std::string_view key) const;
    // Removes the key whatever it holds (for values that are not locks); answers whether it
    // existed.
    bool Delete(std::string_view key) const;
    // Removes every key in one command; answers how many existed.
    int64_t DeleteAll(const std::vector<std::string>& keys) const;

    // Takes the lock `key` for `ttl` seconds (at least 1) without waiting, key and expiry in
    // one command. Answers the holder's token, which FreeLock needs; throws
    // xerror::LOCK_IN_USE when the lock is held.
    std::string TryLock(std::string_view key, int64_t ttl) const;
    // TryLock's command with a token of the caller's (NewLockToken), for a pipeline of the
    // caller's; TookLock reads its reply.
    static Args TryLockCommand(std::string_view key, std::string_view token, int64_t ttl);
    static std::string NewLockToken();
    // Throws xerror::LOCK_IN_USE when the reply of TryLockCommand says the lock is held, and a
    // runtime_error when it is Redis's error.
    static void TookLock(const Reply& reply);
    // Frees the lock when `token` still holds it; a lock that lapsed and was taken by another
    // holder stays. Answers whether it freed the lock; a missing key is no error.
    bool FreeLock(std::string_view key, std::string_view token) const;
    // FreeLock's command, for a pipeline of the caller's.
    static Args FreeLockCommand(std::string_view key, std::string_view token);
    // Gives the lock a new time to live of `ttl` seconds (at least 1) when `token` still holds
    // it, compared and extended in one step: for holders that work longer than the first ttl.
    // Answers false when the lock lapsed or another holder has it (the holder must stop).
    bool RenewLock(std::string_view key, std::string_view token, int64_t ttl) const;

private:
    std::shared_ptr<Pool> pool_;
};

// A lock held for the life of a scope: taken on construction (TryLock; throws
// xerror::LOCK_IN_USE when held) and freed with its token on every way out, exceptions
// included. A failure to free is logged; the lock then lapses with its time to live.
//
//   redisservice::LockGuard lock(rs, "trans_task_" + id, 30);
//   while (work) { ...; if (!lock.Renew(30)) return; }
class LockGuard {
public:
    LockGuard(RedisService rs, std::string_view key, int64_t ttl);
    // Holds a lock the caller took with `token` (TryLockCommand in a pipeline of its own).
    LockGuard(RedisService rs, std::string key, std::string token);
    ~LockGuard();
    LockGuard(LockGuard&& o) noexcept;
    LockGuard& operator=(LockGuard&&) = delete;
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    // RenewLock with this guard's token.
    bool Renew(int64_t ttl);
    // Frees the lock now (FreeLock); answers whether this guard still held it. Later calls
    // and the destructor do nothing.
    bool Release();
    // The caller freed the lock itself (FreeLockCommand in a pipeline of its own): later calls
    // and the destructor do nothing.
    void Forget() { held_ = false; }
    bool Held() const { return held_; }
    const std::string& Key() const { return key_; }
    const std::string& Token() const { return token_; }

private:
    RedisService rs_;
    std::string key_;
    std::string token_;
    bool held_ = false;
};

// A service on the default Redis group; ends the process with the fatal line
// "redis.default.address is not exist, ..." when that setting is missing or empty.
RedisService NewRedisService();

}  // namespace redisservice
