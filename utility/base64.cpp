/*
 * Converts between bytes and padded base64 with OpenSSL's block functions, sizing each buffer
 * beforehand and trimming it to the real length afterwards.
 */
#include "utility/base64.h"

#include <openssl/evp.h>

namespace utility {

std::string Base64Encode(std::string_view bytes) {
    // The extra byte holds the terminator EVP_EncodeBlock writes: 4 input bytes need 8 characters
    // plus 1.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" yields 3, less 2 leaves 1.
    size_t pad = (text.back() == '=') + (text[text.size() - 2] == '=');
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

}  // namespace utility
