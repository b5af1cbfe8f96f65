// Secret members of settings kept as JSON texts: the string values under the member names
// app_secret, access_key_secret, secret_key, client_secret, api_key, auth_token, pwd and
// password, at any depth.
#pragma once

#include <string>
#include <string_view>

namespace secret {

bool IsSecretMember(std::string_view name);

// The text with every non-empty secret member encrypted (members already encrypted stay).
// A text that is not a JSON object or array is returned unchanged. Throws SecretError when a
// secret must be encrypted and no key is configured.
std::string EncryptMembers(std::string_view json);
// The text with every encrypted member opened; a member that does not open reads as "".
std::string DecryptMembers(std::string_view json);
// The text for display: every non-empty secret member reads as "******".
std::string MaskMembers(std::string_view json);
// A text sent back after display: members that still read "******" take their stored
// (encrypted) value from `stored`, so a masked secret is never written over the real one.
std::string KeepMaskedMembers(std::string_view sent, std::string_view stored);

}  // namespace secret
