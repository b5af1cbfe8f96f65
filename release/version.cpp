#include "release/version.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace release {
namespace {
std::string& Version() {
    static std::string v;
    return v;
}
}  // namespace

void LoadCodeVersion() {
    std::ifstream in("version", std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mission version\n");
        std::exit(1);
    }
    std::stringstream ss;
    ss << in.rdbuf();
    Version() = ss.str();
    if (Version().size() < 5) {
        std::fprintf(stderr, "version is broken: %s\n", Version().c_str());
        std::exit(1);
    }
}

const std::string& CodeVersion() { return Version(); }

}  // namespace release
