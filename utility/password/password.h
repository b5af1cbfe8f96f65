// Password storage: Argon2id in its encoded form ("$argon2id$v=19$m=19456,t=2,p=1$salt$hash"),
// with the older stored form (32 hex digits of md5(password + salt)) still accepted so that
// such accounts can sign in once and have their hash replaced.
#pragma once

#include <string>
#include <string_view>

namespace password {

// Argon2id cost: 19 MiB of memory, 2 passes, 1 lane; 16 random salt bytes, 32 hash bytes.
inline constexpr unsigned kMemoryKiB = 19 * 1024;
inline constexpr unsigned kIterations = 2;
inline constexpr unsigned kLanes = 1;
inline constexpr unsigned kSaltBytes = 16;
inline constexpr unsigned kHashBytes = 32;

// The encoded Argon2id hash of the password with a fresh random salt. Throws std::runtime_error
// when the library fails (out of memory, no random source).
std::string Hash(std::string_view plain);

enum class Check { Mismatch, Ok, OkNeedsRehash };

// Judges a password against a stored hash. An Argon2id encoded hash is verified in constant
// time; Ok, or OkNeedsRehash when its parameters are weaker or other than the current ones.
// The older form (32 hex digits) matches md5(plain + legacySalt), compared in constant time,
// and answers OkNeedsRehash; with an empty legacySalt it never matches. Anything else is a
// Mismatch.
Check Verify(std::string_view plain, std::string_view stored, std::string_view legacySalt);

}  // namespace password
