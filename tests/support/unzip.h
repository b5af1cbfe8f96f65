// Reads a member of a zip archive (an xlsx file) with unzip(1).
#pragma once

#include <string>

namespace testsupport {

// The bytes of `member` in the archive `archive`; empty when it is missing.
std::string ZipMember(const std::string& archive, const std::string& member);

}  // namespace testsupport
