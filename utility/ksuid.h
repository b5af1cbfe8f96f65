// K-sortable unique ids: 4 bytes of seconds since 1,400,000,000 (Unix time, big-endian) and
// 16 bytes from the system's random source, written in base 62 ("0-9A-Za-z") as exactly 27
// characters (zero-padded). Ids made in a later second sort after earlier ones as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace utility {

inline constexpr int64_t kKsuidEpoch = 1400000000;
inline constexpr size_t kKsuidTextLength = 27;

// A new id; std::runtime_error when the random source fails.
std::string NewKsuid();
// The text of the 20 bytes of an id.
std::string KsuidText(const std::array<uint8_t, 20>& bytes);

}  // namespace utility
