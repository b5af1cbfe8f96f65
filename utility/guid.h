// Request ids and other random identifiers.
#pragma once

#include <string>

namespace utility {

// A fresh 32-character id in base 36 (digits and lower-case letters), made from random
// bytes, the time in nanoseconds and a running counter.
std::string NewReqId();

}  // namespace utility
