// Writes small IP database files in the qqwry layout for the tests (the real file is the
// operator's data). Repeated texts are written the way the real file does: a record whose two
// texts both appeared before points at them (mode 1), a repeated single text points at its
// first copy (mode 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct QqwryRange {
    std::string first, last;  // IPv4 texts, both included
    std::string text;         // "country|region|province|city|county"
    std::string area;
};

// The file's bytes.
std::string QqwryBytes(const std::vector<QqwryRange>& ranges);
// Writes them to a new file under /tmp and answers its path.
std::string WriteQqwry(const std::vector<QqwryRange>& ranges);

}  // namespace testsupport
