// The configuration reader: any file content reads without crashing; a file that does not parse
// is a ConfigError, never anything else.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "utility/cfgutil/cfgutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One temporary file serves the whole process and is rewritten for each input; mkstemp gives
    // each process a name of its own.
    static const std::string path = [] {
        char tmpl[] = "/tmp/tarvo_fuzz_cfg_XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd < 0) std::abort();
        ::close(fd);
        std::string p = tmpl;
        // atexit takes a plain function pointer, so the lambda cannot capture p; keep is built
        // before the handler is registered and therefore outlives it.
        static std::string keep = p;
        std::atexit([] { std::remove(keep.c_str()); });
        return p;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    cfgutil::SetPath(path);
    try {
        cfgutil::Check();
        // The answers are ignored: only a crash or an exception other than ConfigError counts as a
        // finding.
        for (const char* key : {"server.address", "database.default.port", "redis", "a.b.c", "", "."}) {
            (void)cfgutil::Get(key);
            (void)cfgutil::Has(key);
            (void)cfgutil::GetInt(key, 1);
            (void)cfgutil::GetDouble(key, 1);
            (void)cfgutil::GetBool(key);
            (void)cfgutil::GetStrings(key);
            (void)cfgutil::GetJson(key);
        }
    } catch (const cfgutil::ConfigError&) {
    }
    return 0;
}
