/*
 * Builds an id as 20 raw bytes, time first and random bytes after, then writes them in base 62;
 * the digits ascend in ASCII and the width is fixed, so texts sort as the bytes do.
 */
#include "utility/ksuid.h"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace utility {

std::string KsuidText(const std::array<uint8_t, 20>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Long division of the 160-bit big-endian number by 62, lowest digit first.
    std::array<uint32_t, 20> n{};
    for (size_t i = 0; i < bytes.size(); ++i) n[i] = bytes[i];
    // 27 places hold any input, since 62^27 exceeds 2^160; places the division never reaches keep
    // their '0'.
    std::string out(kKsuidTextLength, '0');
    size_t pos = kKsuidTextLength;
    size_t start = 0;
    while (start < n.size() && pos > 0) {
        uint32_t rem = 0;
        for (size_t i = start; i < n.size(); ++i) {
            // rem is at most 61, so cur is at most 15871 and the quotient at most 255: n stays a
            // base-256 number.
            uint32_t cur = rem * 256 + n[i];
            n[i] = cur / 62;
            rem = cur % 62;
        }
        out[--pos] = kDigits[rem];
        while (start < n.size() && n[start] == 0) ++start;
    }
    return out;
}

std::string NewKsuid() {
    std::array<uint8_t, 20> b{};
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto ts = static_cast<uint32_t>(now - kKsuidEpoch);
    b[0] = static_cast<uint8_t>(ts >> 24);
    b[1] = static_cast<uint8_t>(ts >> 16);
    b[2] = static_cast<uint8_t>(ts >> 8);
    b[3] = static_cast<uint8_t>(ts);
    if (RAND_bytes(b.data() + 4, 16) != 1) throw std::runtime_error("no random source for a ksuid");
    return KsuidText(b);
}

}  // namespace utility
