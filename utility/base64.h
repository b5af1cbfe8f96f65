// Standard base64 (with padding) of bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace utility {

std::string Base64Encode(std::string_view bytes);
// The bytes; none when the text is not padded base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace utility
