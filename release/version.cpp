/*
 * Keeps the version of the running code as one string for the whole process. LoadCodeVersion fills
 * it from the file and CodeVersion hands out a reference to it, so readers see an empty string
 * until the load has run.
 */
#include "release/version.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace release {
namespace {
std::string& Version() {
    // Built at the first call, so it does not depend on the order of static initialisation.
    static std::string v;
    return v;
}

bool IsTrailingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::string ReadCodeVersion(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("mission version");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string v = ss.str();
    while (!v.empty() && IsTrailingSpace(v.back())) v.pop_back();
    if (v.size() < 5) throw std::runtime_error("version is broken: " + v);
    return v;
}

void LoadCodeVersion() {
    try {
        Version() = ReadCodeVersion("version");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(1);
    }
}

const std::string& CodeVersion() { return Version(); }

}  // namespace release
