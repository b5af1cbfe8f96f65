#include "utility/secret/secret.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <vector>

#include "utility/cfgutil/cfgutil.h"

namespace secret {
namespace {

constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

std::optional<std::array<unsigned char, 32>> Key() {
    std::string text;
    try {
        text = cfgutil::Get("security.settingsKey");
    } catch (const std::exception&) {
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
    bool isHex = text.size() == 64;
    for (size_t i = 0; isHex && i < 64; ++i) isHex = hex(text[i]) >= 0;
    if (isHex) {
        for (size_t i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(hex(text[2 * i]) * 16 + hex(text[2 * i + 1]));
    } else {
        SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data());
    }
    return key;
}

std::string Base64(const std::vector<unsigned char>& in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::vector<unsigned char>> Unbase64(std::string_view in) {
    if (in.size() % 4 != 0 || in.empty()) return std::nullopt;
    std::vector<unsigned char> out(in.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return std::nullopt;
    size_t pad = 0;
    if (in.back() == '=') ++pad;
    if (in.size() > 1 && in[in.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

bool IsEncrypted(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

std::string Encrypt(std::string_view plain) {
    auto key = Key();
    if (!key) throw SecretError("security.settingsKey is not set: secrets cannot be stored");
    std::vector<unsigned char> buf(kNonce + plain.size() + kTag);
    if (RAND_bytes(buf.data(), kNonce) != 1) throw SecretError("no random source for the nonce");
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), buf.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), buf.data() + kNonce, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), buf.data() + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, buf.data() + kNonce + plain.size()) != 1)
        throw SecretError("encryption failed");
    return std::string(kPrefix) + Base64(buf);
}

std::optional<std::string> Decrypt(std::string_view text) {
    if (!IsEncrypted(text)) return std::nullopt;
    auto key = Key();
    if (!key) return std::nullopt;
    auto raw = Unbase64(text.substr(kPrefix.size()));
    if (!raw || raw->size() < kNonce + kTag) return std::nullopt;
    size_t n = raw->size() - kNonce - kTag;
    std::string out(n, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    std::vector<unsigned char> tag(raw->end() - kTag, raw->end());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), raw->data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, raw->data() + kNonce,
                          static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) != 1)
        return std::nullopt;
    return out;
}

}  // namespace secret
