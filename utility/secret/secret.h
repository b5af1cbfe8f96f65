// Secrets kept at rest: AES-256-GCM under the key of the setting `security.settingsKey`
// (64 hex digits, or any text, which is then hashed to a key). Encrypted texts read
// "enc:v1:" followed by base64 of nonce, cipher text and tag.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace secret {

inline constexpr std::string_view kPrefix = "enc:v1:";
inline constexpr std::string_view kMask = "******";

class SecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool IsEncrypted(std::string_view text);
// Throws SecretError when no key is configured.
std::string Encrypt(std::string_view plain);
// The clear text; none when the text is not ours, the key is missing or it does not open.
std::optional<std::string> Decrypt(std::string_view text);

}  // namespace secret
