/*
 * Seals and opens single texts with AES-256-GCM. Encrypt packs nonce, cipher text and tag into one
 * buffer, encodes it as base64 and puts the prefix in front; Decrypt takes the same layout apart,
 * so the two must change together. Both get the key from Key() on each call, and the context
 * passed to Decrypt must equal the one given to Encrypt. A missing key makes Encrypt throw, while
 * Decrypt returns nothing.
 */
#include "utility/secret/secret.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <vector>

#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"

namespace secret {
namespace {

// 12 bytes is the default GCM nonce length in OpenSSL; another size would need an explicit cipher
// control call on both sides.
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

std::optional<std::array<unsigned char, 32>> Key() {
    std::string text;
    try {
        text = cfgutil::Get("security.settingsKey");
    } catch (const std::exception&) {
        // A setting that cannot be read counts as no key, the same as an empty one.
        return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::array<unsigned char, 32> key{};
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Only exactly 64 hex digits are taken as raw key bytes; with a single other character the
    // whole text is hashed instead.
    bool isHex = text.size() == 64;
    for (size_t i = 0; isHex && i < 64; ++i) isHex = hex(text[i]) >= 0;
    if (isHex) {
        // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
        for (size_t i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(hex(text[2 * i]) * 16 + hex(text[2 * i + 1]));
    } else {
        SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data());
    }
    return key;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

// Looks at the prefix only, so true does not mean that the text will open. A text shorter than the
// prefix compares unequal.
bool IsEncrypted(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

bool HasKey() { return Key().has_value(); }

std::string Encrypt(std::string_view plain, std::string_view context) {
    auto key = Key();
    if (!key) throw SecretError("security.settingsKey is not set: secrets cannot be stored");
    // A plain text of 5 bytes needs 12 + 5 + 16 = 33 bytes.
    std::vector<unsigned char> buf(kNonce + plain.size() + kTag);
    // A fresh nonce for each text is essential: GCM loses its protection when a nonce repeats
    // under one key.
    if (RAND_bytes(buf.data(), kNonce) != 1) throw SecretError("no random source for the nonce");
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // The update without an output buffer feeds in the context as associated data and has to
    // precede the plain text. The tag exists only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), buf.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(context.data()),
                          static_cast<int>(context.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), buf.data() + kNonce, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), buf.data() + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, buf.data() + kNonce + plain.size()) != 1)
        throw SecretError("encryption failed");
    std::string_view bytes(reinterpret_cast<const char*>(buf.data()), buf.size());
    return std::string(kPrefix) + utility::Base64Encode(bytes);
}

std::optional<std::string> Decrypt(std::string_view text, std::string_view context) {
    if (!IsEncrypted(text)) return std::nullopt;
    auto key = Key();
    if (!key) return std::nullopt;
    auto decoded = utility::Base64Decode(text.substr(kPrefix.size()));
    // This check also keeps the subtraction below from wrapping; exactly 28 bytes is a sealed
    // empty text.
    if (!decoded || decoded->size() < kNonce + kTag) return std::nullopt;
    const auto* raw = reinterpret_cast<const unsigned char*>(decoded->data());
    size_t n = decoded->size() - kNonce - kTag;
    std::string out(n, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    std::vector<unsigned char> tag(raw + kNonce + n, raw + kNonce + n + kTag);
    // The final step compares the tag, so it must be set before. Until that succeeds, out holds
    // unverified text, which is dropped on failure.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), raw) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(context.data()),
                          static_cast<int>(context.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, raw + kNonce,
                          static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) != 1)
        return std::nullopt;
    return out;
}

}  // namespace secret
