/*
 * Verify rebuilds the signature with Sign from the received timestamp text and body, after cheaper
 * checks on presence, number format and age.
 */
#include "app/domain/orderdomain/notify/sign.h"

#include <openssl/crypto.h>

#include <charconv>
#include <string>

#include "utility/digest/digest.h"

namespace notify {

std::string Sign(std::string_view secret, std::string_view timestamp, std::string_view body) {
    std::string text;
    text.reserve(timestamp.size() + 1 + body.size());
    text.append(timestamp).append("\n").append(body);
    return digest::Hex(digest::HmacSha256(secret, text));
}

bool Verify(std::string_view secret, std::string_view timestamp, std::string_view signature,
            std::string_view body, int64_t now) {
    if (secret.empty() || timestamp.empty() || signature.empty()) return false;
    int64_t sent = 0;
    auto [end, ec] = std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), sent);
    // from_chars stops at the first non-digit without an error, so the end check is what refuses
    // "1000x".
    if (ec != std::errc() || end != timestamp.data() + timestamp.size()) return false;
    // Both bounds are inclusive: with now = 1000, 700 and 1300 pass, 699 and 1301 fail.
    if (sent > now + kNotifySkew || sent < now - kNotifySkew) return false;
    const std::string expected = Sign(secret, timestamp, body);
    // The sizes must match first, since CRYPTO_memcmp reads expected.size() bytes from both
    // buffers.
    return expected.size() == signature.size() &&
           CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) == 0;
}

}  // namespace notify
