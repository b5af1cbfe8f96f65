#include "utility/guid.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <uuid/uuid.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace utility {

namespace {

// Random bytes are drawn a buffer at a time: a draw of the system's generator costs far more
// than the bytes it gives.
constexpr size_t kDrawn = 2048;
std::atomic<uint64_t> forks{0};

struct Drawn {
    unsigned char bytes[kDrawn];
    size_t used = kDrawn;
    uint64_t fork = 0;
};
thread_local Drawn tDrawn;

// n (at most kDrawn) bytes of this thread's draw, drawn anew when spent and in a forked child
// (which must not repeat its parent's bytes); false when the generator fails.
bool RandomBytes(unsigned char* out, size_t n) {
    static const bool watching = [] {
        pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)watching;
    Drawn& d = tDrawn;
    uint64_t fork = forks.load(std::memory_order_relaxed);
    if (d.used + n > kDrawn || d.fork != fork) {
        if (RAND_bytes(d.bytes, static_cast<int>(kDrawn)) != 1) return false;
        d.used = 0;
        d.fork = fork;
    }
    std::memcpy(out, d.bytes + d.used, n);
    std::memset(d.bytes + d.used, 0, n);  // a byte is handed out once
    d.used += n;
    return true;
}

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

std::string NewReqId() {
    std::string out(32, '0');
    unsigned char drawn[32];
    if (RandomBytes(drawn, sizeof drawn)) {
        for (int i = 0; i < 32; ++i) out[i] = kDigits[drawn[i] % 36];
        return out;
    }
    // Without the generator: a digest of the time in nanoseconds and a running counter.
    static std::atomic<uint64_t> counter{0};
    unsigned char input[16];
    uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(input, &now, 8);
    std::memcpy(input + 8, &n, 8);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(input, sizeof input, digest);
    for (int i = 0; i < 32; ++i) out[i] = kDigits[digest[i] % 36];
    return out;
}

uint32_t NewUuid32() {
    // A random UUID's first four bytes are random bytes: drawn from this thread's draw (the
    // system's UUID maker asks the kernel several things per call), from it when that fails.
    unsigned char u[16];
    if (!RandomBytes(u, 4)) uuid_generate_random(u);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

}  // namespace utility
