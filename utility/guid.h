// Request ids and other random identifiers.
#pragma once

#include <cstdint>
#include <string>

namespace utility {

// A fresh 32-character id in base 36 (digits and lower-case letters), made from random bytes
// (from the time in nanoseconds and a running counter when the system's generator fails).
std::string NewReqId();

// The first four bytes of a fresh random (version 4) UUID read as a big-endian number: the
// short random row ids of tables whose key is not drawn by the database.
uint32_t NewUuid32();

}  // namespace utility
