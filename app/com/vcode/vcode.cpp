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

std::string CodeKey(std::string_view prefix, std::string_view address) {
    return std::string(prefix) + std::string(address);
}
std::string TriesKey(std::string_view prefix, std::string_view address) {
    return "vcode_tries_" + CodeKey(prefix, address);
}

int64_t Count(const std::string& key, int64_t ttl) {
    return redisservice::DefaultPool()->Command("EVAL", kCountScript, 1, Key{key}, ttl).integer;
}

}  // namespace

std::string RandomDigits(int n) {
    std::string out;
    while (static_cast<int>(out.size()) < n) {
        unsigned char b[16];
        if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source for a verification code");
        // Bytes of 250 and above are drawn again, so that every digit is equally likely.
        for (unsigned char c : b)
            if (c < 250 && static_cast<int>(out.size()) < n) out += static_cast<char>('0' + c % 10);
    }
    return out;
}

bool DeleteIf(const std::string& key, std::string_view value) {
    auto r = redisservice::DefaultPool()->Command("EVAL", kDeleteIfScript, 1, Key{key}, value);
    return r.type == redisservice::Reply::Type::Integer && r.integer > 0;
}

std::string Issue(std::string_view prefix, std::string_view address) {
    std::string code = RandomDigits(kDigits);
    auto pool = redisservice::DefaultPool();
    pool->Command("SET", Key{CodeKey(prefix, address)}, code, "EX", kCodeTtl);
    pool->Command("DEL", Key{TriesKey(prefix, address)});
    return code;
}

void Check(std::string_view prefix, std::string_view address, std::string_view code,
           const xerror::Error& wrong) {
    auto pool = redisservice::DefaultPool();
    std::string key = CodeKey(prefix, address);
    auto current = pool->Command("GET", Key{key}).Text();
    if (!current || current->empty()) throw xerror::CODE_EXPIRE_ERROR;
    if (*current == code) return;
    if (Count(TriesKey(prefix, address), kCodeTtl) >= kMaxWrongTries) {
        DeleteIf(key, *current);
        pool->Command("DEL", Key{TriesKey(prefix, address)});
    }
    throw wrong;
}

void Use(std::string_view prefix, std::string_view address, std::string_view code) {
    DeleteIf(CodeKey(prefix, address), code);
    redisservice::DefaultPool()->Command("DEL", Key{TriesKey(prefix, address)});
}

void Throttle(std::string_view channel, std::string_view address, std::string_view clientIp) {
    if (!clientIp.empty() && Count("vcode_client_" + std::string(clientIp), kClientWindow) > kClientRequests)
        throw xerror::CLICK_SPEED_TOO_FAST_ERR;
    std::string wait = "vcode_wait_" + std::string(channel) + "_" + std::string(address);
    if (redisservice::DefaultPool()->Command("SET", Key{wait}, "1", "NX", "EX", kResendWait).IsNil())
        throw xerror::CLICK_SPEED_TOO_FAST_ERR;
}

}  // namespace vcode
