#include "utility/guid.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <uuid/uuid.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace utility {

std::string NewReqId() {
    static std::atomic<uint64_t> counter{0};
    unsigned char input[64 + 16];
    if (RAND_bytes(input, 64) != 1) {
        for (int i = 0; i < 64; ++i) input[i] = static_cast<unsigned char>(i * 131);
    }
    uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(input + 64, &now, 8);
    std::memcpy(input + 72, &n, 8);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(input, sizeof input, digest);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(32, '0');
    for (int i = 0; i < 32; ++i) out[i] = kDigits[digest[i] % 36];
    return out;
}

uint32_t NewUuid32() {
    uuid_t u;
    uuid_generate_random(u);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

}  // namespace utility
