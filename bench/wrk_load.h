// What the whole-server benchmarks share: a shell command's output, a pattern's first group in
// wrk's report, and the global counters of the MariaDB server.
#pragma once

#include <cstdio>
#include <regex>
#include <string>

#include "tests/support/schema.h"

namespace benchload {

// The standard output of a shell command.
inline std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The first group of the pattern in the text, or "?".
inline std::string Match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "?";
}

// The server's `Questions` counter (every client's statements).
inline uint64_t Questions(const testsupport::ScratchDb& db) {
    auto rows = testsupport::QueryText(db, "SHOW GLOBAL STATUS LIKE 'Questions'");
    return rows.empty() || !rows[0].at(1) ? 0 : std::stoull(*rows[0][1]);
}

}  // namespace benchload
