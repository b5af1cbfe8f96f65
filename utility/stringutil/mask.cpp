/*
 * Stars out the middle of an identity number, so 1234567890 becomes 123***7890.
 */
#include "utility/stringutil/mask.h"

namespace stringutil {

std::string MaskIdNumber(const std::string& id) {
    if (id.size() <= 7) return std::string(id.size(), '*');
    return id.substr(0, 3) + std::string(id.size() - 7, '*') + id.substr(id.size() - 4);
}

}  // namespace stringutil
