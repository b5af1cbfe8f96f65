/*
 * Issues, checks and uses up short numeric codes, and limits how often they may be requested, with
 * all state in Redis. Issue stores a code and shifts the one before to a second key; Check
 * compares against both and counts failures; Use deletes the code that was accepted. Steps that
 * read and then write run as Lua scripts, which Redis executes atomically, so concurrent requests
 * cannot interleave within one.
 */
#include "app/com/vcode/vcode.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "app/service/redisservice/pool.h"

namespace vcode {
namespace {

using redisservice::Key;

// Deletes KEYS[1] only while it holds ARGV[1].
constexpr const char* kDeleteIfScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) else return 0 end";

// Increments KEYS[1], giving a new counter the time to live ARGV[1]; answers the count.
constexpr const char* kCountScript =
    "local n = redis.call('INCR', KEYS[1]) if n == 1 then redis.call('EXPIRE', KEYS[1], ARGV[1]) end "
    "return n";

// Moves the current code (KEYS[1]) to KEYS[2] for the rest of its lifetime, stores the new one
// (ARGV[1]) for ARGV[2] seconds and clears the wrong tries (KEYS[3]).
constexpr const char* kIssueScript =
    "local cur = redis.call('GET', KEYS[1]) local ttl = redis.call('TTL', KEYS[1]) "
    "if cur and ttl > 0 then redis.call('SET', KEYS[2], cur, 'EX', ttl) else redis.call('DEL', KEYS[2]) end "
    "redis.call('SET', KEYS[1], ARGV[1], 'EX', ARGV[2]) redis.call('DEL', KEYS[3]) return 1";

std::string CodeKey(std::string_view prefix, std::string_view address) {
    return std::string(prefix) + std::string(address);
}
// The code of the address's request before the last, while it lives.
std::string PreviousKey(std::string_view prefix, std::string_view address) {
    return "vcode_prev_" + CodeKey(prefix, address);
}
std::string TriesKey(std::string_view prefix, std::string_view address) {
    return "vcode_tries_" + CodeKey(prefix, address);
}

// The expiry is set only by the first increment, so the window is fixed: later counts do not
// prolong it.
int64_t Count(const std::string& key, int64_t ttl) {
    return redisservice::DefaultPool()->Command("EVAL", kCountScript, 1, Key{key}, ttl).integer;
}

}  // namespace

std::string RandomDigits(int n) {
    std::string out;
    while (static_cast<int>(out.size()) < n) {
        unsigned char b[16];
        // RAND_bytes answers 1 only on success; anything else must not yield a code.
        if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source for a verification code");
        // Bytes of 250 and above are drawn again, so that every digit is equally likely.
        for (unsigned char c : b)
            if (c < 250 && static_cast<int>(out.size()) < n) out += static_cast<char>('0' + c % 10);
    }
    return out;
}

bool DeleteIf(const std::string& key, std::string_view value) {
    auto r = redisservice::DefaultPool()->Command("EVAL", kDeleteIfScript, 1, Key{key}, value);
    // A reply of another type, such as an error, counts as not deleted.
    return r.type == redisservice::Reply::Type::Integer && r.integer > 0;
}

std::string Issue(std::string_view prefix, std::string_view address) {
    std::string code = RandomDigits(kDigits);
    // The key order must match the script: KEYS[1] current, KEYS[2] previous, KEYS[3] tries.
    redisservice::DefaultPool()->Command("EVAL", kIssueScript, 3, Key{CodeKey(prefix, address)},
                                         Key{PreviousKey(prefix, address)}, Key{TriesKey(prefix, address)},
                                         code, kCodeTtl);
    return code;
}

// A match leaves the codes and the count in place, so the caller has to call Use to make the code
// single-use.
void Check(std::string_view prefix, std::string_view address, std::string_view code,
           const xerror::Error& wrong) {
    auto pool = redisservice::DefaultPool();
    std::string key = CodeKey(prefix, address), previousKey = PreviousKey(prefix, address);
    auto current = pool->Command("GET", Key{key}).Text();
    auto previous = pool->Command("GET", Key{previousKey}).Text();
    bool hasCurrent = current && !current->empty(), hasPrevious = previous && !previous->empty();
    if (!hasCurrent && !hasPrevious) throw xerror::CODE_EXPIRE_ERROR;
    if ((hasCurrent && *current == code) || (hasPrevious && *previous == code)) return;
    // Wrong tries one to four only throw `wrong`; the fifth also deletes the codes, and later
    // tries find none.
    if (Count(TriesKey(prefix, address), kCodeTtl) >= kMaxWrongTries) {
        // Deleted by the value read above, so a code issued in the meantime survives.
        if (hasCurrent) DeleteIf(key, *current);
        if (hasPrevious) DeleteIf(previousKey, *previous);
        pool->Command("DEL", Key{TriesKey(prefix, address)});
    }
    throw wrong;
}

void Use(std::string_view prefix, std::string_view address, std::string_view code) {
    // The accepted code may be under either key, so both are tried; a different code stays valid.
    DeleteIf(CodeKey(prefix, address), code);
    DeleteIf(PreviousKey(prefix, address), code);
    redisservice::DefaultPool()->Command("DEL", Key{TriesKey(prefix, address)});
}

void Throttle(std::string_view channel, std::string_view address, std::string_view clientIp) {
    // Counted before the wait is tested, so a request refused for the wait still uses one of the
    // client's ten. The tenth passes, the eleventh is refused.
    if (!clientIp.empty() && Count("vcode_client_" + std::string(clientIp), kClientWindow) > kClientRequests)
        throw xerror::CLICK_SPEED_TOO_FAST_ERR;
    std::string wait = "vcode_wait_" + std::string(channel) + "_" + std::string(address);
    // NX answers nil when the key exists and leaves its expiry alone, so refused requests do not
    // lengthen the wait.
    if (redisservice::DefaultPool()->Command("SET", Key{wait}, "1", "NX", "EX", kResendWait).IsNil())
        throw xerror::CLICK_SPEED_TOO_FAST_ERR;
}

}  // namespace vcode
