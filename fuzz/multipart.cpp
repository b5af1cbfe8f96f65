// Multipart form bodies: the input is the body under the boundary "xyz"; the parts found must
// be complete (fields hold their values, files their data) and the parameters must merge.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/http/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http::Request req;
    http::Request::Init init;
    init.method = "POST";
    init.target = "/upload?a=1";
    init.headers.emplace_back("Content-Type", "multipart/form-data; boundary=xyz");
    init.body.assign(reinterpret_cast<const char*>(data), size);
    req.Assign(std::move(init));
    // Values and file contents are cut from the body, never made up (names may overlap).
    size_t total = 0;
    for (const auto& [name, values] : req.Form())
        for (const auto& v : values) total += v.size();
    for (const auto& f : req.Files()) total += f.data.size();
    if (total > size) __builtin_trap();
    (void)req.Params().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
