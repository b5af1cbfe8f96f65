// A console token for tests: signed with the suite's jwt settings and registered in Redis as a
// login would, for a merchant account (a staff sub-account when subMemberId > 0) working in
// the shop `shopId` (none when 0).
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

std::string ConsoleToken(int64_t id, int64_t role, int64_t subMemberId = 0, int64_t shopId = 0);

}  // namespace testsupport
