/*
 * Draws random texts from OpenSSL's generator and compares texts or numbers for exact equality;
 * the functions share no state.
 */
#include "utility/charset/charset.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace charset {

std::string RandomCreateBytes(size_t n, std::string_view alphabet) {
    if (alphabet.empty()) throw std::invalid_argument("RandomCreateBytes: empty alphabet");
    std::string out(n, '\0');
    if (n == 0) return out;
    std::vector<unsigned char> bytes(n);
    // No weaker fallback: these texts serve as tokens and identifiers.
    if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
        throw std::runtime_error("RandomCreateBytes: the random source failed");
    // The remainder keeps the index inside the alphabet: with 62 characters a byte of 200 gives
    // 200 % 62 = 14, which is 'E' in the default alphabet.
    for (size_t i = 0; i < n; ++i) out[i] = alphabet[bytes[i] % alphabet.size()];
    return out;
}

bool IsExists(const std::vector<std::string>& values, std::string_view text) {
    return std::any_of(values.begin(), values.end(), [&](const std::string& v) { return v == text; });
}

bool IsExists(std::string_view value, std::string_view text) { return value == text; }

// The number is formatted rather than the text parsed, so 7 matches "7" but not "07" or "+7".
bool IsExists(int64_t value, std::string_view text) { return std::to_string(value) == text; }

}  // namespace charset
