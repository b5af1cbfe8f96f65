// Message digests and HMACs over OpenSSL, for request signatures of outside services.
#pragma once

#include <string>
#include <string_view>

namespace digest {

// Raw digest bytes.
std::string Sha1(std::string_view data);
std::string Sha256(std::string_view data);
std::string Md5(std::string_view data);
std::string HmacSha1(std::string_view key, std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);

// Lower-case hexadecimal of bytes.
std::string Hex(std::string_view bytes);

}  // namespace digest
