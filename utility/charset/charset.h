// Random texts and membership tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace charset {

inline constexpr std::string_view kAlphanumeric =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A text of n characters of the alphabet (default: the 62 digits and letters), each picked by
// a byte of the operating system's cryptographic random source modulo the alphabet's size.
// Throws std::runtime_error when that source fails, std::invalid_argument for an empty
// alphabet.
std::string RandomCreateBytes(size_t n, std::string_view alphabet = kAlphanumeric);

// Whether the text equals one element of the list (exact, case-sensitive).
bool IsExists(const std::vector<std::string>& values, std::string_view text);
// Whether the text equals the value (exact, case-sensitive).
bool IsExists(std::string_view value, std::string_view text);
inline bool IsExists(const char* value, std::string_view text) { return IsExists(std::string_view(value), text); }
// Whether the text equals the number written in decimal.
bool IsExists(int64_t value, std::string_view text);

}  // namespace charset
