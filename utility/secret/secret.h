// Secrets kept at rest: AES-256-GCM under the key of the setting `security.settingsKey`
// (64 hex digits, or any text, which is then hashed to a key). Encrypted texts read
// "enc:v1:" followed by base64 of nonce, cipher text and tag. Each cipher text is bound to a
// context (the associated data of the cipher: a setting's name and member), so that a cipher
// text copied to another place does not open there.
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
// Whether security.settingsKey is set.
bool HasKey();
// Throws SecretError when no key is configured.
std::string Encrypt(std::string_view plain, std::string_view context);
// The clear text; none when the text is not ours, the key is missing or wrong, the text was
// changed or it was sealed under another context.
std::optional<std::string> Decrypt(std::string_view text, std::string_view context);

}  // namespace secret
