/*
 * Creates Argon2id password hashes and checks passwords against stored ones. Verify picks the
 * scheme from the shape of the stored text: the Argon2id prefix leads to the library, 32 hex
 * digits to a salted MD5 comparison, and other text to a mismatch. A match in an outdated form is
 * reported as such, so that the caller can store a new result of Hash; nothing is stored here.
 */
#include "utility/password/password.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace password {

namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";

// Feeding the parts in turn gives the digest of a followed by b without building a joined copy of
// the password. The && chain stops at the first failure, and the context is freed either way.
std::string Md5Hex(std::string_view a, std::string_view b) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, a.data(), a.size()) == 1 &&
              EVP_DigestUpdate(ctx, b.data(), b.size()) == 1 && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("md5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xf];
    }
    return out;
}

bool IsLegacyForm(std::string_view stored) {
    if (stored.size() != 32) return false;
    for (char c : stored) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The parameters written by Hash, as they appear in the encoded form.
std::string CurrentParams() {
    return "v=" + std::to_string(ARGON2_VERSION_NUMBER) + "$m=" + std::to_string(kMemoryKiB) +
           ",t=" + std::to_string(kIterations) + ",p=" + std::to_string(kLanes) + "$";
}

// True when the encoded hash was made with other parameters or salt/hash lengths than Hash uses.
bool NeedsRehash(std::string_view stored) {
    // Needs a text that starts with the prefix, which Verify has checked.
    std::string_view rest = stored.substr(kArgon2idPrefix.size());
    std::string params = CurrentParams();
    // Any difference counts, so higher costs than the current ones also ask for a rehash.
    if (rest.substr(0, params.size()) != params) return true;
    rest.remove_prefix(params.size());
    // With 16 salt bytes the '$' must be at index 22, and 32 hash bytes leave 43 characters after
    // it.
    size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos) return true;
    // Unpadded base64 lengths of the salt and the hash.
    return dollar != (kSaltBytes * 4 + 2) / 3 || rest.size() - dollar - 1 != (kHashBytes * 4 + 2) / 3;
}

}  // namespace

std::string Hash(std::string_view plain) {
    std::array<unsigned char, kSaltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        throw std::runtime_error("no random bytes for a password salt");
    }
    size_t encodedLen = argon2_encodedlen(kIterations, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id);
    std::vector<char> encoded(encodedLen);
    int rc = argon2id_hash_encoded(kIterations, kMemoryKiB, kLanes, plain.data(), plain.size(), salt.data(),
                                   salt.size(), kHashBytes, encoded.data(), encoded.size());
    OPENSSL_cleanse(salt.data(), salt.size());
    if (rc != ARGON2_OK) throw std::runtime_error(std::string("argon2id: ") + argon2_error_message(rc));
    // Building from the pointer stops at the terminator, which encodedLen includes.
    return std::string(encoded.data());
}

Check Verify(std::string_view plain, std::string_view stored, std::string_view legacySalt) {
    if (stored.starts_with(kArgon2idPrefix)) {
        std::string encoded(stored);  // the library wants a terminated text
        int rc = argon2id_verify(encoded.c_str(), plain.data(), plain.size());
        // A damaged encoding is also a mismatch, not an exception.
        if (rc != ARGON2_OK) return Check::Mismatch;
        return NeedsRehash(stored) ? Check::OkNeedsRehash : Check::Ok;
    }
    if (!IsLegacyForm(stored) || legacySalt.empty()) return Check::Mismatch;
    std::string expected = Md5Hex(plain, legacySalt);
    std::string given(stored);
    // Md5Hex writes lower case, while the stored digits may be upper case.
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Both texts have 32 characters, the stored one by IsLegacyForm, so the comparison stays
    // within bounds.
    bool same = CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
    // This digest is enough to match the stored form, so it is wiped before its memory is
    // released.
    OPENSSL_cleanse(expected.data(), expected.size());
    return same ? Check::OkNeedsRehash : Check::Mismatch;
}

}  // namespace password
