/*
 * Writes the archive to a temporary file, runs unzip on it and collects what the command prints.
 */
#include "tests/support/unzip.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace testsupport {

std::string ZipMember(const std::string& archive, const std::string& member) {
    char path[] = "/tmp/tarvo-zip-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    {
        // The inner block closes the stream, so the bytes are on disk before unzip opens the file.
        std::ofstream out(path, std::ios::binary);
        out << archive;
    }
    // Error messages are discarded, so a missing member yields no output and thus an empty string.
    std::string cmd = std::string("unzip -p ") + path + " '" + member + "' 2>/dev/null";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        ::pclose(p);
    }
    ::unlink(path);
    return text;
}

}  // namespace testsupport
